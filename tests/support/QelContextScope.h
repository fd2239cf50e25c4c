#pragma once

#include "qel/Context.h"

namespace qel::test {

// Holds one use of the library's I/O context for the scope of a test.
class QelContextScope {
public:
    QelContextScope() { qel::InitializeContext(); }
    ~QelContextScope() { qel::ShutdownContext(); }
    QelContextScope(const QelContextScope&) = delete;
    QelContextScope& operator=(const QelContextScope&) = delete;
};

} // namespace qel::test
