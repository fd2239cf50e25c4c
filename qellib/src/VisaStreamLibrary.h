#pragma once

#include "qelvisa/qelvisa.h"

#include <string>

namespace qel::detail {

// The VISA entry points VisaStream calls, bound once per process.
struct VisaStreamFunctions {
    decltype(&viOpenDefaultRM) OpenDefaultRM = nullptr;
    decltype(&viOpen) Open = nullptr;
    decltype(&viClose) Close = nullptr;
    decltype(&viEnableEvent) EnableEvent = nullptr;
    decltype(&viSetAttribute) SetAttribute = nullptr;
    decltype(&viGetAttribute) GetAttribute = nullptr;
    decltype(&viReadAsync) ReadAsync = nullptr;
    decltype(&viWriteAsync) WriteAsync = nullptr;
    decltype(&viWaitOnEvent) WaitOnEvent = nullptr;
    decltype(&viTerminate) Terminate = nullptr;
    decltype(&viStatusDesc) StatusDesc = nullptr;
};

// The bound table, or null when no VISA library could be loaded.
const VisaStreamFunctions* GetVisaStreamFunctions();
void SetVisaStreamLibraryPath(std::string path);

// The calling thread's default resource manager; 0 when none opens.
ViSession ThreadResourceManager();

} // namespace qel::detail
