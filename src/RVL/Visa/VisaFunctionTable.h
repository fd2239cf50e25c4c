#pragma once

#include "qelvisa/qelvisa.h"

namespace qel {

// The VISA entry points the application calls, bound by name from the
// loaded library. Every entry is null until bound.
struct VisaFunctionTable
{
    decltype(&viOpenDefaultRM) OpenDefaultRM = nullptr;
    decltype(&viFindRsrc) FindRsrc = nullptr;
    decltype(&viFindNext) FindNext = nullptr;
    decltype(&viOpen) Open = nullptr;
    decltype(&viClose) Close = nullptr;
    decltype(&viSetAttribute) SetAttribute = nullptr;
    decltype(&viGetAttribute) GetAttribute = nullptr;
    decltype(&viStatusDesc) StatusDesc = nullptr;
    decltype(&viTerminate) Terminate = nullptr;
    decltype(&viRead) Read = nullptr;
    decltype(&viReadAsync) ReadAsync = nullptr;
    decltype(&viWrite) Write = nullptr;
    decltype(&viWriteAsync) WriteAsync = nullptr;
    decltype(&viClear) Clear = nullptr;
    decltype(&viFlush) Flush = nullptr;
};

// The table the VISA access layer calls through.
VisaFunctionTable& GetVisaFunctionTable();

} // namespace qel
