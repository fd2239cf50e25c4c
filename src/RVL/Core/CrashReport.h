#pragma once

namespace qel {

// The last step after an exception escaped the event loop or a handler and
// has been logged or shown: logs the current thread's stack, writes it to
// "crash.txt" in the data folder, tells the user where it is (through the
// project UI; nothing shows without one) and raises SIGABRT. Never returns,
// not even when the file cannot be written.
[[noreturn]] void WriteCrashReport();

} // namespace qel
