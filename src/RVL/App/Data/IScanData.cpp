/*
 * Keeps the state that scan results share and moves it to and from a fixed header of 217 bytes.
 * Two clocks are kept apart: creationTime counts system ticks and is stored, while changeStamp
 * comes from the steady clock and is renewed when a header with a creation time is read. Status
 * and change stamp are atomic; the other fields are plain and need the caller's own protection
 * against concurrent writes. Nothing here fires changeSignal.
 */
#include "RVL/App/Data/IScanData.h"

#include "RVL/Device/LegacyDevice.h"

#include <fmt/format.h>

namespace qel {

namespace {

void WriteIdentity(std::string& out, const DeviceIdentity& identity)
{
    // Whole fields go out, zero padding included, so an identity takes 96 bytes whatever its text.
    // ReadIdentity relies on this size and on the same field order.
    out.append(identity.manufacturer.data(), identity.manufacturer.size());
    out.append(identity.model.data(), identity.model.size());
    out.append(identity.serial.data(), identity.serial.size());
}

void ReadIdentity(ByteView& view, DeviceIdentity& identity)
{
    view.ReadBytes(identity.manufacturer.data(), identity.manufacturer.size());
    view.ReadBytes(identity.model.data(), identity.model.size());
    view.ReadBytes(identity.serial.data(), identity.serial.size());
}

std::string Describe(const DeviceIdentity& identity)
{
    // Empty fields leave the punctuation standing: an identity that was never set gives " () - ".
    return fmt::format("{0} ({2}) - {1}", FieldText(identity.model), FieldText(identity.manufacturer),
                       FieldText(identity.serial));
}

} // namespace

IScanData::IScanData()
    : creationTime(SystemTicksNow())
{
}

IScanData::~IScanData() = default;

void IScanData::SetStatus(ScanDataStatus newStatus)
{
    // The exchange stores and fetches the old status in one atomic step, so when two threads set
    // the same new status, only one of them renews the stamp.
    if (status.exchange(newStatus) != newStatus)
        RenewChangeStamp();
}

std::chrono::system_clock::time_point IScanData::GetTime() const
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // Ticks are converted to the clock's own unit, which differs between platforms; 10,000,000
    // ticks are one second after the epoch.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(creationTime)));
}

std::string IScanData::GetUserName() const
{
    return FieldText(userName);
}

void IScanData::SetUserName(std::string_view name)
{
    SetFieldText(userName, name);
}

std::string IScanData::GetScannerDescription() const
{
    return Describe(scannerIdentity);
}

std::string IScanData::GetAnalyzerDescription() const
{
    return Describe(instrumentIdentity);
}

// The model comes before the manufacturer here, but after it in DeviceIdentity. All three are
// string views, so swapped arguments would still compile.
void IScanData::CopyDeviceIdentity(DeviceIdentity& destination, std::string_view model, std::string_view manufacturer,
                                   std::string_view serial)
{
    SetFieldText(destination.manufacturer, manufacturer);
    SetFieldText(destination.model, model);
    SetFieldText(destination.serial, serial);
}

void IScanData::CopyDeviceIdentity(DeviceIdentity& destination, const LegacyDevice& device)
{
    CopyDeviceIdentity(destination, device.model, device.manufacturer, device.serial);
}

void IScanData::RenewChangeStamp() noexcept
{
    changeStamp.store(MonotonicNow());
}

std::int64_t IScanData::MonotonicNow() noexcept
{
    // The steady clock does not jump when the system time is set, so a later change does not get a
    // smaller stamp.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t IScanData::SystemTicksNow() noexcept
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void IScanData::SerializeHeader(std::string& out) const
{
    SerializeValue(out, static_cast<std::uint8_t>(static_cast<std::int32_t>(status.load()) & 0xFF));
    SerializeValue(out, creationTime);
    WriteIdentity(out, scannerIdentity);
    WriteIdentity(out, instrumentIdentity);
    out.append(userName.data(), userName.size());
}

void IScanData::DeserializeHeader(ByteView& view, HeaderForm form)
{
    // Everything is read into locals before a member changes, so a read that throws leaves the
    // object as it was.
    auto storedStatus = static_cast<ScanDataStatus>(view.Read<std::uint8_t>());
    auto time = view.Read<std::int64_t>();
    DeviceIdentity scanner;
    DeviceIdentity instrument;
    std::array<char, 16> user{};
    // Without this part the locals stay zero-filled, and the assignments at the end clear any
    // identities and user name the object had.
    if (form == HeaderForm::WithIdentity)
    {
        ReadIdentity(view, scanner);
        ReadIdentity(view, instrument);
        view.ReadBytes(user.data(), user.size());
    }
    status.store(storedStatus);
    // Here the eight bytes are a change stamp, so creationTime keeps its value, which on a new
    // object is the time of construction.
    if (form == HeaderForm::ChangeStampOnly)
        changeStamp.store(time);
    else
    {
        creationTime = time;
        changeStamp.store(MonotonicNow());
    }
    scannerIdentity = scanner;
    instrumentIdentity = instrument;
    userName = user;
}

void IScanData::CopyStateTo(IScanData& target) const
{
    // The status is stored directly, not through SetStatus, so the target takes the source's stamp
    // instead of a fresh one. Identities, user name and description are not copied.
    target.status.store(status.load());
    target.changeStamp.store(changeStamp.load());
    target.creationTime = creationTime;
}

} // namespace qel
