#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "htra_api.h"
#include "RVL/Device/Vendor/VendorLibrary.h"

namespace qel {

inline constexpr VendorLibraryNames kHtraLibraryNames{"Harogic", "libhtraapi.so", "libqelsim_htra.so"};

// The analyzer library, bound on first use so that the program runs without
// it.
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

    explicit HtraLibrary(std::string fileName) : m_library(std::move(fileName)) {}
    HtraLibrary(const HtraLibrary&) = delete;
    HtraLibrary& operator=(const HtraLibrary&) = delete;

    const std::string& FileName() const noexcept { return m_library.FileName(); }
    bool Present() { return m_library.Present(); }
    // Binds every entry point on the first call; throws std::runtime_error
    // naming the file when the library or one of them cannot be had.
    const Functions& Api();

private:
    VendorLibrary m_library;
    std::mutex m_bindMutex;
    bool m_bound = false;
    Functions m_functions;
};

} // namespace qel
