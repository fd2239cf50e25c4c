#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/signals2/signal.hpp>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

class LegacyDevice;

enum class ScanDataStatus : std::int32_t
{
    None = 0,
    Scanning = 1,
    Complete = 2,
    Failed = 4,
};

// Manufacturer, model and serial of a device as fixed 32-byte fields: the
// text in the first bytes, zeros after it, no terminator when it fills the
// field.
struct DeviceIdentity
{
    std::array<char, 32> manufacturer{};
    std::array<char, 32> model{};
    std::array<char, 32> serial{};
};

// One pointer-sized value for whoever shows the data. It is never copied
// and never stored.
class UserDataContainer
{
public:
    UserDataContainer() = default;
    UserDataContainer(const UserDataContainer&) noexcept {}
    UserDataContainer& operator=(const UserDataContainer&) noexcept { return *this; }

    void* GetUserData() const noexcept { return m_userData; }
    void SetUserData(void* data) noexcept { m_userData = data; }

private:
    void* m_userData = nullptr;
};

// Base of every kind of scan result. Each kind guards its results with its
// own reader/writer lock and fires `changeSignal` when they change (each
// kind says whether with its lock still held); slots must therefore only
// note the change and never take the data's lock.
class IScanData : public ISerializable, public UserDataContainer
{
public:
    // Header of every kind's body: status byte, creation time, identities.
    static constexpr std::size_t HeaderSize = 1 + 8 + 208;

    IScanData();
    IScanData(const IScanData&) = delete;
    IScanData& operator=(const IScanData&) = delete;
    ~IScanData() override;

    using ISerializable::DeserializeBinary;

    // The task starts another pass over the same cells.
    virtual void BeginPass() {}
    virtual bool IsEmpty() const { return true; }

    ScanDataStatus GetStatus() const noexcept { return status.load(); }
    // Stores a new status and renews the change stamp; the same status again
    // changes nothing. The change signal is not fired.
    void SetStatus(ScanDataStatus newStatus);

    std::chrono::system_clock::time_point GetTime() const;
    const std::string& GetDescription() const noexcept { return description; }
    void SetDescription(std::string text) { description = std::move(text); }

    std::string GetUserName() const;
    // Stores the display name of the user who starts the scan, cut to 16 bytes
    // at a whole character.
    void SetUserName(std::string_view name);
    // "{model} ({serial}) - {manufacturer}" of the positioner, respectively
    // the instrument, that made the scan.
    std::string GetScannerDescription() const;
    std::string GetAnalyzerDescription() const;

    static void CopyDeviceIdentity(DeviceIdentity& destination, std::string_view model, std::string_view manufacturer,
                                   std::string_view serial);
    static void CopyDeviceIdentity(DeviceIdentity& destination, const LegacyDevice& device);

    // Monotonic nanoseconds of the last change; readers compare it to decide
    // whether to rebuild what they show.
    std::int64_t GetChangeStamp() const noexcept { return changeStamp.load(); }
    void RenewChangeStamp() noexcept;

    static std::int64_t MonotonicNow() noexcept;
    // System time in 100-nanosecond ticks since 1970-01-01 UTC.
    static std::int64_t SystemTicksNow() noexcept;

    boost::signals2::signal<void()> changeSignal;
    std::atomic<ScanDataStatus> status{ScanDataStatus::None};
    DeviceIdentity scannerIdentity;
    DeviceIdentity instrumentIdentity;
    std::array<char, 16> userName{};
    std::atomic<std::int64_t> changeStamp{0};
    std::int64_t creationTime = 0;
    std::string description;

protected:
    // How a body's header was stored.
    enum class HeaderForm
    {
        WithIdentity,
        WithoutIdentity,
        // The oldest spatial bodies: the time is a change stamp, no identity.
        ChangeStampOnly,
    };

    void SerializeHeader(std::string& out) const;
    void DeserializeHeader(ByteView& view, HeaderForm form);
    // What every clone takes over: status and both time stamps.
    void CopyStateTo(IScanData& target) const;
};

// The text of a fixed field: up to its first zero byte or its end.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field)
{
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field.data(), length);
}

// Stores text in a fixed field, cut like a stored name at the last whole
// UTF-8 character that fits: half a character would make the whole field
// unreadable as text.
template <std::size_t N>
void SetFieldText(std::array<char, N>& field, std::string_view text)
{
    field.fill('\0');
    std::copy_n(text.data(), Utf8CutLength(text, N), field.data());
}

} // namespace qel
