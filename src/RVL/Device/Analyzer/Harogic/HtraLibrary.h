#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "htra_api.h"

namespace qel {

// The analyzer library, bound on first use so that the program runs without
// it. Present() tests once whether it can be loaded (beside the program,
// then by the default search) and lets it go again.
class HtraLibrary
{
public:
    struct Functions
    {
        HtraDeviceGetNetworkDeviceListFn getNetworkDeviceList = nullptr;
        HtraDeviceListFn list = nullptr;
        HtraDeviceOpenFn open = nullptr;
        HtraDeviceCloseFn close = nullptr;
        HtraDeviceQueryInfoFn queryInfo = nullptr;
        HtraProfileDeInitFn profileDeInit = nullptr;
        HtraConfigurationFn configuration = nullptr;
        HtraGetFullSweepFn getFullSweep = nullptr;
    };

    explicit HtraLibrary(std::string fileName) : m_fileName(std::move(fileName)) {}
    HtraLibrary(const HtraLibrary&) = delete;
    HtraLibrary& operator=(const HtraLibrary&) = delete;
    ~HtraLibrary();

    bool Present();
    // Binds every entry point on the first call; throws std::runtime_error
    // when the library or one of them cannot be had.
    const Functions& Api();

private:
    void* Open() const;

    std::string m_fileName;
    std::once_flag m_tested;
    bool m_present = false;
    std::mutex m_bindMutex;
    void* m_module = nullptr;
    Functions m_functions;
};

} // namespace qel
