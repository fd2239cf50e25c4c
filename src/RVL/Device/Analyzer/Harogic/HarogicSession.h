#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RVL/Device/Analyzer/Harogic/HtraLibrary.h"

namespace qel {

// What the Harogic driver family takes from its surroundings; tests replace
// the address check, the clock, sleeps and the folders.
struct HarogicEnvironment
{
    // The maker's library, or our stand-in (see VendorLibrary).
    std::string libraryFile = std::string(kHtraLibraryNames.vendor);
    std::function<bool(const std::string& address, std::int32_t timeoutMs)> ping;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Runs the callback when the process ends.
    std::function<void(std::function<void()>)> atExit;
    std::string dataFolder;       // holds "harogic_ip"
    std::string workingFolder;    // searched upwards for the calibration files
    std::string programFolder;    // receives "CalFile"

    // The real surroundings: ICMP ping, the steady clock, the data folder,
    // the working directory and the program's folder.
    static HarogicEnvironment System();
};

// State shared by every Harogic driver object: one device handle is open at
// a time. The process has one session; tests make their own.
class HarogicSession
{
public:
    explicit HarogicSession(HarogicEnvironment environment);
    HarogicSession(const HarogicSession&) = delete;
    HarogicSession& operator=(const HarogicSession&) = delete;

    static std::shared_ptr<HarogicSession> Process();

    HarogicEnvironment env;
    HtraLibrary library;

    std::mutex mutex;
    void* activeHandle = nullptr;
    // Counts closes of the active handle; a driver's copy of the handle is
    // valid only while the count it noted is current.
    std::uint64_t generation = 0;
    std::string activeAddress;
    std::atomic<bool> connected{false};

    std::optional<std::chrono::steady_clock::time_point> lastListing;
    std::int32_t lastListedCount = -1;
    std::int32_t lastListedStatus = -1;
    // The indices of the last listing; empty when it found none.
    std::vector<std::int32_t> lastListed;
    std::atomic<bool> lastPing{true};
    std::int32_t lastWarnedStatus = 0;
    std::optional<std::chrono::steady_clock::time_point> lastWarnedTime;

    std::once_flag exitCleanupRegistered;
    std::once_flag calibrationCopied;

    // The device address from "harogic_ip", or DefaultAddress.
    std::string ReadAddress() const;

    // Where the analyzer answers when no address was set; the menu proposes
    // it too.
    static constexpr const char* DefaultAddress = "192.168.1.100";
    // Closes the active handle; caller holds the mutex.
    void CloseActive();
};

} // namespace qel
