#pragma once

#include "qel/Export.h"

namespace boost::asio {
class io_context;
}

namespace qel {

// Starts the library's I/O context with its four workers, or joins the one
// that runs. Every call must be matched by one ShutdownContext.
QEL_API void InitializeContext();

// Releases one use; the last one stops the workers and destroys the context.
// Every stream, client and resolver must be gone before the last release.
QEL_API void ShutdownContext();

// The running I/O context; throws std::runtime_error when the library has not
// been initialised. Exported so that tests and diagnostics can post work.
QEL_API boost::asio::io_context& GetContext();

} // namespace qel
