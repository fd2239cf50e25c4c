#include "RVL/Device/Scanner/Dobot/DobotMagician.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianReach.h"
#include "RVL/Device/Scanner/ScanGridMath.h"
#include "RVL/Visa/SerialConnection.h"
#include "qel/DeviceEnumeration.h"
#include "qel/Diagnostics.h"

namespace qel {
namespace {

constexpr std::string_view NotConnectedText = "The device must be connected before data can be read.";
constexpr std::string_view SendFailedText =
    "There was an error communicating with the DOBOT Magician: Failed to send data";
constexpr std::string_view SilentText =
    "The robotic arm is no longer responding. If this problem repeats, try restarting the unit.";
constexpr std::string_view BadMirrorText = "There was an error communicating with the DOBOT Magician: Bad mirror";
constexpr std::string_view EmergencyText = "Emergency stop was activated.";
constexpr std::string_view NotHomedText =
    "The robotic arm must be calibrated before use. Click \"Homing\" to begin.";
constexpr std::string_view StuckText =
    "The robotic arm has stopped moving. Please make sure your height selections are reachable.";

constexpr std::size_t TextCapacity = 1024;
constexpr float CellPitch = 0.0075f;

enum MagicianCommand : std::uint8_t
{
    DeviceSerial = 0,
    DeviceName = 1,
    RailEnabled = 3,
    Pose = 10,
    RailPose = 13,
    Alarms = 20,
    HomeParameters = 30,
    HomeCommand = 31,
    EndEffector = 60,
    JogJoint = 70,
    JogCoordinate = 71,
    JogCommand = 73,
    RailJog = 74,
    PtpJoint = 80,
    PtpCoordinate = 81,
    PtpJump = 82,
    PtpMove = 84,
    RailPtp = 85,
    PtpMoveWithRail = 86,
    Wait = 110,
    QueueStart = 240,
    QueueStop = 241,
    QueueForceStop = 242,
    QueueClear = 245,
    QueueCurrentIndex = 246,
};

void AppendFloat(std::string& out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

std::string Floats(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values)
        AppendFloat(out, v);
    return out;
}

float FloatAt(const std::uint8_t* bytes)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    return std::bit_cast<float>(bits);
}

std::uint64_t Uint64Of(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Requests whose bytes never change, built on first use.
const std::string& FixedFrame(std::uint8_t id, bool write)
{
    // One slot per id and direction; built under the static's own guard.
    static const auto frames = [] {
        std::array<std::string, 512> all;
        auto put = [&all](std::uint8_t id, bool write, const std::string& params) {
            all[static_cast<std::size_t>(id) * 2 + (write ? 1 : 0)] = BuildDobotFrame(id, write, false, params);
        };
        put(DeviceSerial, false, {});
        put(DeviceName, false, {});
        put(Alarms, false, {});
        put(Alarms, true, std::string(8, '\0'));
        put(HomeParameters, true, Floats({200, 0, 75, 0}));
        put(EndEffector, true, Floats({59, 0, 0}));
        put(JogJoint, true, Floats({200, 200, 200, 200, 200, 200, 200, 200}));
        put(JogCoordinate, true, Floats({60, 60, 60, 60, 200, 200, 200, 200}));
        put(PtpJoint, true, Floats({200, 200, 200, 200, 200, 200, 200, 200}));
        put(PtpCoordinate, true, Floats({200, 200, 200, 200}));
        put(PtpJump, true, Floats({20, 200}));
        put(QueueStart, true, {});
        put(QueueStop, true, {});
        put(QueueClear, true, {});
        put(QueueCurrentIndex, false, {});
        put(Pose, false, {});
        put(RailPose, false, {});
        put(RailEnabled, false, {});
        put(QueueForceStop, true, {});
        return all;
    }();
    const auto& frame = frames[static_cast<std::size_t>(id) * 2 + (write ? 1 : 0)];
    if (frame.empty())
        throw std::logic_error("No fixed frame for this Magician command.");
    return frame;
}

// Queued, as moves are, so that the arm answers with the home's index and a
// stop can tell a home that ended from one it cut short.
const std::string& HomeFrame()
{
    static const std::string frame = BuildDobotFrame(HomeCommand, true, true, {});
    return frame;
}

const std::string& IdleJogFrame()
{
    static const std::string frame = BuildDobotFrame(JogCommand, true, true, std::string(2, '\0'));
    return frame;
}

std::uint8_t JogCommandOf(DobotMagicianDirection direction)
{
    switch (direction) {
    case DobotMagicianDirection::ZUp: return 5;
    case DobotMagicianDirection::YMinus: return 4;
    case DobotMagicianDirection::ZDown: return 6;
    case DobotMagicianDirection::YPlus: return 3;
    case DobotMagicianDirection::XPlus: return 1;
    case DobotMagicianDirection::XMinus: return 2;
    }
    return 0;
}

std::string MoveFrame(float x, float y, float z)
{
    std::string params(1, '\x01');
    params += Floats({x, y, z, 0});
    return BuildDobotFrame(PtpMove, true, true, params);
}

std::string RailMoveFrame(float x, float y, float z, float rail)
{
    std::string params(1, '\x01');
    params += Floats({x, y, z, 0, rail});
    return BuildDobotFrame(PtpMoveWithRail, true, true, params);
}

// Arm pose (mm) of a scan position (m) off the rail.
std::array<float, 3> ScanPositionToArm(float x, float y, float z)
{
    return {y * 1000.0f + 121.25f, x * 1000.0f - 3.75f, z * 1000.0f};
}

} // namespace

DobotMagician::DobotMagician(std::string portPath, DobotMagicianTimings timings)
    : m_portPath(std::move(portPath)), m_timings(timings),
      m_connection(std::make_unique<SerialConnection>(m_portPath, BaudRate))
{
}

DobotMagician::~DobotMagician()
{
    StopPolling();
    ClosePort();
}

void DobotMagician::StopPolling()
{
    {
        std::lock_guard lock(m_runMutex);
        m_running = false;
    }
    m_runChanged.notify_all();
    if (m_periodic.joinable())
        m_periodic.join();
}

void DobotMagician::SettleStops(std::unique_lock<std::mutex>& lock)
{
    // A stop made while one is being settled is settled in its turn.
    while (m_stopsRequested.exchange(0) != 0 && m_connection->IsOpen()) {
        lock.unlock();
        JudgeHomeAfterStop();
        lock.lock();
    }
}

void DobotMagician::ClosePort()
{
    std::unique_lock lock(m_runMutex);
    SettleStops(lock);
    m_stoppable = false;
    m_connection->Close();
}

std::vector<std::shared_ptr<DobotMagician>> DobotMagician::DiscoverDevices()
{
    std::vector<std::shared_ptr<DobotMagician>> devices;
    for (const auto& name : GetSerialPortPaths(UsbVendorId, UsbProductId))
        devices.push_back(std::make_shared<DobotMagician>(os_to_utf8(name)));
    return devices;
}

// ---- exchange ----

void DobotMagician::WriteFrame(std::string_view frame, const StopCheck* check)
{
    std::size_t written = 0;
    {
        // An emergency stop counts its press before it takes this lock to
        // go out: a stop that finds this frame written comes after it, and
        // one that has gone out is seen here.
        std::lock_guard write(m_write);
        if (check && m_stopPresses.load() != check->mark)
            Refuse(*check);
        if (!m_connection->IsOpen())
            throw std::runtime_error(std::string(NotConnectedText));
        written = m_connection->Write(frame.data(), frame.size());
    }
    if (written < frame.size()) {
        DrainInput();
        throw std::runtime_error(std::string(SendFailedText));
    }
}

void DobotMagician::WriteForceStop()
{
    const std::string& frame = FixedFrame(QueueForceStop, true);
    std::lock_guard write(m_write);
    if (!m_connection->IsOpen())
        return;
    // Whether it reached the arm is not known; a home is judged as if it had.
    (void)m_connection->Write(frame.data(), frame.size());
}

void DobotMagician::Refuse(const StopCheck& check)
{
    if (check.scan)
        ThrowScanStopped();
    throw DobotMagicianStopActive(std::string(EmergencyText));
}

std::size_t DobotMagician::Transact(std::string_view frame, void* reply, std::size_t capacity)
{
    return Exchange(frame, reply, capacity, nullptr);
}

std::size_t DobotMagician::Exchange(std::string_view frame, void* reply, std::size_t capacity,
                                    const StopCheck* check)
{
    if (frame.size() < DobotFrameOverhead)
        throw std::invalid_argument("A Magician request is at least a whole empty frame.");
    const auto id = static_cast<std::uint8_t>(frame[3]);
    std::array<std::uint8_t, 3> header{};
    std::array<std::uint8_t, 258> body{};
    std::size_t received = 0;
    {
        std::lock_guard lock(m_transaction);
        WriteFrame(frame, check);
        for (;;) {
            if (!m_connection->IsOpen())
                throw std::runtime_error(std::string(NotConnectedText));
            if (m_connection->Read(header.data(), header.size(), m_timings.reply) < header.size()) {
                DrainInput();
                throw std::runtime_error(std::string(SilentText));
            }
            if (!m_connection->IsOpen())
                throw std::runtime_error(std::string(NotConnectedText));
            received = m_connection->Read(body.data(), std::size_t{header[2]} + 1, m_timings.reply);
            // A force stop written while this exchange waited may be
            // answered before its reply or after the reply of the exchange
            // before, also of an earlier connection: the force stop is
            // never an exchange, its reply is nobody's.
            if (received != 0 && body[0] == QueueForceStop && id != QueueForceStop)
                continue;
            break;
        }
        if (received == 0 || body[0] != id)
            DrainInput();
    }
    const auto copied = CopyDobotReplyParameters(
        id, header[2], std::span<const std::uint8_t>(body.data(), received),
        std::span<std::uint8_t>(static_cast<std::uint8_t*>(reply), reply ? capacity : 0));
    if (!copied)
        throw std::runtime_error(std::string(BadMirrorText));
    return *copied;
}

void DobotMagician::DrainInput()
{
    // A sink that does not fill within the drain time yields nothing, and
    // what it took goes with it: the stale input is gone, not read again as
    // the next reply's header.
    std::array<char, 1024> sink;
    while (m_connection->IsOpen() && m_connection->Read(sink.data(), sink.size(), m_timings.drain) == sink.size()) {
    }
}

// ---- commands ----

std::string DobotMagician::ReadDeviceSerial()
{
    std::array<char, TextCapacity> buffer{};
    const auto n = Transact(FixedFrame(DeviceSerial, false), buffer.data(), buffer.size());
    std::string_view text(buffer.data(), n);
    text = text.substr(0, text.find('\0'));
    auto junk = [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x80; };
    while (!text.empty() && junk(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && junk(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string DobotMagician::ReadDeviceName()
{
    std::array<char, TextCapacity> buffer{};
    const auto n = Transact(FixedFrame(DeviceName, false), buffer.data(), buffer.size());
    std::string_view text(buffer.data(), n);
    return std::string(text.substr(0, text.find('\0')));
}

bool DobotMagician::IsRailEnabled()
{
    std::uint8_t enabled = 0;
    Transact(FixedFrame(RailEnabled, false), &enabled, 1);
    return enabled != 0;
}

void DobotMagician::SetRailEnabled(bool enable)
{
    const char params[2] = {static_cast<char>(enable ? 1 : 0), 0};
    Transact(BuildDobotFrame(RailEnabled, true, false, std::string_view(params, 2)), nullptr, 0);
    if (enable) {
        Transact(BuildDobotFrame(RailPtp, true, false, Floats({200, 200})), nullptr, 0);
        Transact(BuildDobotFrame(RailJog, true, false, Floats({30, 50})), nullptr, 0);
    }
}

std::array<float, 3> DobotMagician::ReadPose()
{
    std::array<std::uint8_t, 32> buffer{};
    Transact(FixedFrame(Pose, false), buffer.data(), buffer.size());
    return {FloatAt(&buffer[0]), FloatAt(&buffer[4]), FloatAt(&buffer[8])};
}

float DobotMagician::ReadRailPosition()
{
    std::array<std::uint8_t, 4> buffer{};
    Transact(FixedFrame(RailPose, false), buffer.data(), buffer.size());
    return FloatAt(buffer.data());
}

std::array<std::uint8_t, 8> DobotMagician::GetAlarms()
{
    std::array<std::uint8_t, 8> alarms{};
    Transact(FixedFrame(Alarms, false), alarms.data(), alarms.size());
    return alarms;
}

void DobotMagician::ClearAlarms()
{
    Transact(FixedFrame(Alarms, true), nullptr, 0);
}

void DobotMagician::StartQueue()
{
    Transact(FixedFrame(QueueStart, true), nullptr, 0);
    m_pending = -1;
}

void DobotMagician::StopQueue()
{
    Transact(FixedFrame(QueueStop, true), nullptr, 0);
    m_pending = -1;
}

void DobotMagician::ClearQueue()
{
    Transact(FixedFrame(QueueClear, true), nullptr, 0);
    m_pending = static_cast<std::int64_t>(QueueWait());
}

std::uint64_t DobotMagician::QueueMove(std::string_view frame, const StopCheck* check)
{
    // A reply without an index leaves the last one in place: a wait for it
    // then still ends once the arm has moved past it.
    std::array<std::uint8_t, 8> buffer{};
    const auto n = Exchange(frame, buffer.data(), buffer.size(), check);
    if (n == buffer.size())
        m_lastQueueIndex = Uint64Of(buffer.data());
    return m_lastQueueIndex;
}

std::uint64_t DobotMagician::QueueWait()
{
    std::string params;
    params.push_back(1);
    params.append(3, '\0');
    return QueueMove(BuildDobotFrame(Wait, true, true, params));
}

std::uint64_t DobotMagician::GetCurrentQueueIndex()
{
    std::array<std::uint8_t, 8> buffer{};
    Transact(FixedFrame(QueueCurrentIndex, false), buffer.data(), buffer.size());
    return Uint64Of(buffer.data());
}

void DobotMagician::ApplyMotionSettings()
{
    for (auto id : {EndEffector, JogJoint, JogCoordinate, PtpJoint, PtpCoordinate, PtpJump, HomeParameters})
        Transact(FixedFrame(id, true), nullptr, 0);
}

void DobotMagician::Home()
{
    Home(m_stopPresses.load());
}

void DobotMagician::Home(std::uint64_t stopMark)
{
    // Held until the home is on record with the wait behind it, so that a
    // stop that cuts the home is judged only once it is.
    std::lock_guard lock(m_homeMutex);
    // Whatever an earlier home did, a home that fails or is refused leaves
    // the arm to be homed again: the user was told it did not go through,
    // and the arm may have taken it, or part of it, all the same.
    m_homed = false;
    m_homeInDoubt = false;
    m_homeIndex.reset();
    // A home sent while a stop is carried out would be cleared from the
    // queue by the restart without having run; one given before a stop must
    // not follow it.
    if (m_stopsRequested.load() != 0 || m_stopPresses.load() != stopMark)
        throw DobotMagicianStopActive(std::string(EmergencyText));
    std::array<std::uint8_t, 8> buffer{};
    const StopCheck check{stopMark, false};
    if (Exchange(HomeFrame(), buffer.data(), buffer.size(), &check) == buffer.size()) {
        m_homeIndex = Uint64Of(buffer.data());
        m_lastQueueIndex = *m_homeIndex;
    }
    // The arm's current index passes the home only once a later command has
    // begun: this wait begins as soon as the home has ended, and a stop can
    // then tell a home that ended from one it cut short.
    QueueWait();
    // From here on a stop counts the home as cut unless the arm shows that
    // it ended.
    m_homeInDoubt = true;
    m_homed = true;
}

void DobotMagician::EnsureReady() const
{
    if (m_stopsRequested.load() != 0)
        throw std::runtime_error(std::string(EmergencyText));
    if (!m_homed.load())
        throw std::runtime_error(std::string(NotHomedText));
}

bool DobotMagician::Jog(DobotMagicianDirection direction)
{
    return Jog(direction, m_stopPresses.load());
}

bool DobotMagician::Jog(DobotMagicianDirection direction, std::uint64_t stopMark)
{
    EnsureReady();
    const StopCheck check{stopMark, false};
    const std::uint8_t command = JogCommandOf(direction);
    if (command == 0) {
        Exchange(IdleJogFrame(), nullptr, 0, &check);
        return true;
    }
    const char params[2] = {0, static_cast<char>(command)};
    Exchange(BuildDobotFrame(JogCommand, true, true, std::string_view(params, 2)), nullptr, 0, &check);
    return true;
}

void DobotMagician::StopJog()
{
    Transact(IdleJogFrame(), nullptr, 0);
}

std::uint64_t DobotMagician::MoveTo(float x, float y, float z)
{
    const StopCheck check{m_stopPresses.load(), false};
    EnsureReady();
    return QueueMove(MoveFrame(x, y, z), &check);
}

std::uint64_t DobotMagician::MoveToWithRail(float x, float y, float z, float rail)
{
    return MoveToWithRail(x, y, z, rail, m_stopPresses.load());
}

std::uint64_t DobotMagician::MoveToWithRail(float x, float y, float z, float rail, std::uint64_t stopMark)
{
    EnsureReady();
    const StopCheck check{stopMark, false};
    return QueueMove(RailMoveFrame(x, y, z, rail), &check);
}

std::uint64_t DobotMagician::ScanMoveTo(float x, float y, float z)
{
    return QueueScanMove(MoveFrame(x, y, z));
}

std::uint64_t DobotMagician::ScanMoveToWithRail(float x, float y, float z, float rail)
{
    return QueueScanMove(RailMoveFrame(x, y, z, rail));
}

std::uint64_t DobotMagician::QueueScanMove(std::string_view frame)
{
    // The scan's own stop first: it is counted before it is carried out, and
    // the scan fails with it once.
    ThrowIfScanStopped();
    EnsureReady();
    const StopCheck check{m_scanMark, true};
    return QueueMove(frame, &check);
}

std::array<float, 3> DobotMagician::GetPose() const
{
    return {m_cachedX.load(), m_cachedY.load(), m_cachedZ.load()};
}

std::array<float, 3> DobotMagician::GetScanPosition()
{
    const auto pose = GetPose();
    if (IsRailEnabled()) {
        const float rail = m_cachedRail.load();
        return {(pose[1] - rail + 937.5f) / 1000.0f, (pose[0] - 121.25f) / 1000.0f, pose[2] / 1000.0f};
    }
    return {(pose[1] + 3.75f) / 1000.0f, (pose[0] - 121.25f) / 1000.0f, pose[2] / 1000.0f};
}

std::array<float, 3> DobotMagician::CellToScanPosition(int cellX, int cellY, int subX, int subY, int height,
                                                       int resolution)
{
    const int n = SubdivisionsPerSide(resolution, DobotMagicianMaxResolution);
    const float parts = static_cast<float>(n + 1);
    return {(static_cast<float>(subX + 1) / parts + static_cast<float>(cellX)) * CellPitch,
            (static_cast<float>(subY + 1) / parts + static_cast<float>(cellY)) * CellPitch,
            static_cast<float>(height) * 0.001f};
}

std::array<float, 4> DobotMagician::ScanPositionToPose(float x, float y, float z)
{
    return {y * 1000.0f + 121.25f, 0.0f, z * 1000.0f, 937.5f - x * 1000.0f};
}

std::string DobotMagician::FormatAlarms(const std::array<std::uint8_t, 8>& alarms)
{
    if (std::all_of(alarms.begin(), alarms.end(), [](std::uint8_t b) { return b == 0; }))
        return "No alarm";
    std::string text = "The scanning device encountered an error:\n";
    for (std::uint8_t code : alarms) {
        if (code == 0)
            continue;
        text += "- ";
        if (code == 2)
            text += "Out of range. This can be resolved by moving the device manually using the unlock button.";
        else if (code == 4)
            text += "Attempted to move out of range";
        else
            text += fmt::format("Error {}", unsigned{code});
        text += '\n';
    }
    text += "If this error repeats, perform the calibration again or reset the device.";
    return text;
}

// ---- device ----

bool DobotMagician::Connect()
{
    if (IsConnected())
        return true;
    const bool forScan = m_scanBegun;
    if (forScan)
        ThrowIfScanStopped();
    {
        std::lock_guard lock(m_runMutex);
        try {
            m_connection->Open();
        }
        catch (const std::system_error& e) {
            throw std::runtime_error(
                fmt::format("Ravelin failed to connect to Sondel-DBM.\nReason: {}", e.what()));
        }
        // The arm may still be moving from an earlier connection: from now
        // on a stop reaches it.
        m_stoppable = true;
    }
    try {
        for (const auto step : {&DobotMagician::ClearAlarms, &DobotMagician::StartQueue,
                                &DobotMagician::ApplyMotionSettings}) {
            if (forScan)
                ThrowIfScanStopped();
            (this->*step)();
        }
        if (forScan)
            ThrowIfScanStopped();
    }
    catch (...) {
        // A port that opened on something that does not answer must not
        // count as a connected arm without its polling thread. A stop
        // pressed meanwhile is carried out before the port closes.
        ClosePort();
        throw;
    }
    {
        std::lock_guard lock(m_runMutex);
        m_running = true;
    }
    m_periodic = std::thread([this] { PeriodicTasks(); });
    return true;
}

void DobotMagician::Disconnect()
{
    m_scanBegun = false;
    if (!IsConnected())
        return;
    // The polling thread ends first: a restart of the queue after an
    // emergency stop is then either over or never begun, and cannot follow
    // the stop of the queue below.
    StopPolling();
    {
        std::unique_lock lock(m_runMutex);
        SettleStops(lock);
    }
    try {
        StopQueue();
    }
    catch (const std::exception&) {
        // The port is released all the same.
    }
    // The stop of the queue lets the move under way run to its end: a stop
    // made since cuts it short, and is settled before the port closes.
    ClosePort();
}

bool DobotMagician::IsConnected()
{
    return m_connection->IsOpen();
}

bool DobotMagician::CheckConnection()
{
    try {
        const auto wanted = utf8_to_os(m_portPath);
        for (const auto& name : GetSerialPortPaths(UsbVendorId, UsbProductId))
            if (name == wanted)
                return true;
    }
    catch (const std::exception&) {
    }
    return false;
}

void DobotMagician::QueryInfo()
{
    std::string name;
    std::string serialNumber;
    try {
        name = ReadDeviceName();
        serialNumber = ReadDeviceSerial();
    }
    catch (const std::runtime_error&) {
        // An arm that does not tell its identity is still named by its port.
    }
    serial = !name.empty() && !serialNumber.empty() ? serialNumber : fmt::format("DT-{}", m_portPath);
    model = "Sondel-DBM";
    manufacturer = "DOBOT";
}

void DobotMagician::EmergencyStop()
{
    m_stopPresses.fetch_add(1);
    {
        // Under the polling thread's lock, so that the wake-up below cannot
        // fall between its check and its wait, and so that the port cannot
        // close between the check and the force stop.
        std::lock_guard lock(m_runMutex);
        // A stop kept for a later connection would cut short whatever that
        // connection starts.
        if (!m_stoppable)
            return;
        m_stopsRequested.fetch_add(1);
        // Not behind the exchange under way: the arm may hold its reply for
        // as long as it takes to give up on it.
        WriteForceStop();
    }
    m_runChanged.notify_all();
}

void DobotMagician::JudgeHomeAfterStop()
{
    // Not while a home is being sent: it is judged once it is on record.
    std::lock_guard lock(m_homeMutex);
    ForgetCutHome();
}

void DobotMagician::ForgetCutHome()
{
    if (!m_homeInDoubt)
        return;
    // The stopped queue begins nothing more: a command begun after the home
    // shows it had ended. A home the arm cannot tell about, whose reply
    // carried no index, counts as cut.
    bool ended = false;
    try {
        ended = m_homeIndex && GetCurrentQueueIndex() > *m_homeIndex;
    }
    catch (const std::exception&) {
    }
    if (!ended)
        m_homed = false;
    m_homeInDoubt = false;
}

void DobotMagician::PeriodicTasks()
{
    SetThreadName("RVL2: Magician Periodic Tasks");
    std::unique_lock lock(m_runMutex);
    while (m_running) {
        lock.unlock();
        if (const auto requested = m_stopsRequested.load(); requested != 0) {
            JudgeHomeAfterStop();
            lock.lock();
            const bool stopped =
                m_runChanged.wait_for(lock, m_timings.forceStopPause, [this] { return !m_running; });
            lock.unlock();
            if (!stopped) {
                try {
                    ClearQueue();
                    StartQueue();
                }
                catch (const std::exception&) {
                }
            }
            m_stopsRequested.fetch_sub(requested);
            if (stopped)
                return;
        }
        try {
            const auto pose = ReadPose();
            m_cachedX = pose[0];
            m_cachedY = pose[1];
            m_cachedZ = pose[2];
            m_cachedRail = ReadRailPosition();
        }
        catch (const std::exception&) {
            // The next poll tries again; the cached pose stays.
        }
        lock.lock();
        // An emergency stop is carried out at once, not at the next poll.
        m_runChanged.wait_for(lock, m_timings.poll,
                              [this] { return !m_running || m_stopsRequested.load() != 0; });
    }
}

// ---- scan ----

void DobotMagician::RestoreState(const ScannerState* state)
{
    if (const auto* magician = dynamic_cast<const DobotMagicianState*>(state))
        m_state = *magician;
}

void DobotMagician::BeginScan(std::uint64_t stopMark)
{
    m_scanMark = stopMark;
    m_stopReported = false;
    m_scanBegun = true;
}

void DobotMagician::InitScan()
{
    if (!m_scanBegun) {
        m_scanMark = m_stopPresses.load();
        m_stopReported = false;
    }
    ThrowIfScanStopped();
    m_pending = -1;
    StartQueue();
}

void DobotMagician::ThrowIfScanStopped()
{
    if (ScanStopped())
        ThrowScanStopped();
}

void DobotMagician::ThrowScanStopped()
{
    m_stopReported = true;
    throw std::runtime_error(std::string(EmergencyText));
}

ScanStatus DobotMagician::WaitForPendingMove()
{
    const auto pending = static_cast<std::uint64_t>(m_pending);
    if (pending == m_lastQueueIndex)
        QueueWait();
    if (GetCurrentQueueIndex() > pending) {
        m_pending = -1;
        return ScanStatus::Moved;
    }
    if (std::chrono::steady_clock::now() < m_moveDeadline)
        return ScanStatus::NoNewPosition;
    ClearQueue();
    m_pending = -1;
    throw std::runtime_error(std::string(StuckText));
}

bool DobotMagician::AdvanceToNextCell(ScanStatus& result)
{
    auto& s = m_state;
    const auto& params = s.parameters;
    const bool rail = params.useRail;
    const int n = params.GetSubdivisions();
    const int firstRow = rail ? 0 : -15;
    const int lastRow = rail ? 40 : 29;
    const int firstColumn = rail ? 0 : -45;
    const int lastColumn = rail ? 120 : 45;
    const int mirror = rail ? 40 : 14;
    for (;;) {
        if (++s.subRow >= n) {
            s.subRow = 0;
            if (++s.row > lastRow) {
                s.row = firstRow;
                if (++s.subColumn >= n) {
                    s.subColumn = 0;
                    if (++s.column > lastColumn) {
                        s.column = firstColumn;
                        if (s.secondPass || !params.IsOrthogonal()) {
                            result = ScanStatus::Finished;
                            return false;
                        }
                        if (PostTaskEvent(TaskEvent::RotateProbe, 0) != 0) {
                            PostTaskEvent(TaskEvent::Finished, 0);
                            result = ScanStatus::Finished;
                            return false;
                        }
                        s.secondPass = true;
                    }
                }
            }
        }
        const bool odd = ((s.column * n + s.subColumn) & 1) != 0;
        const int rowUsed = odd ? mirror - s.row : s.row;
        const int gridX = rail ? s.column : s.column + DobotMagicianParameters::ColumnOffset;
        const int gridY = rail ? rowUsed : rowUsed + DobotMagicianParameters::RowOffset;
        if (params.heights.Contains(gridX, gridY) &&
            params.heights.At(gridX, gridY) != DobotMagicianParameters::NoHeight)
            return true;
    }
}

void DobotMagician::ThrowOnAlarms()
{
    const auto alarms = GetAlarms();
    if (std::any_of(alarms.begin(), alarms.end(), [](std::uint8_t b) { return b != 0; })) {
        ClearAlarms();
        throw std::runtime_error(FormatAlarms(alarms));
    }
}

ScanStatus DobotMagician::NextScanPosition()
{
    if (m_stopsRequested.load() != 0 || ScanStopped())
        ThrowScanStopped();
    if (m_pending >= 0)
        return WaitForPendingMove();

    ScanStatus over = ScanStatus::Finished;
    if (!AdvanceToNextCell(over))
        return over;

    auto& s = m_state;
    const auto& params = s.parameters;
    const bool rail = params.useRail;
    const int n = params.GetSubdivisions();
    const bool odd = ((s.column * n + s.subColumn) & 1) != 0;
    const int rowUsed = odd ? (rail ? 40 : 14) - s.row : s.row;
    const int subRowUsed = odd ? n - 1 - s.subRow : s.subRow;
    const int gridX = rail ? s.column : s.column + DobotMagicianParameters::ColumnOffset;
    const int gridY = rail ? rowUsed : rowUsed + DobotMagicianParameters::RowOffset;
    const auto target = CellToScanPosition(s.column, rowUsed, s.subColumn, subRowUsed,
                                           params.heights.At(gridX, gridY), params.resolution);
    const float x = target[0];
    const float y = target[1];
    const float z = target[2];

    float X = 0, Y = 0, Z = 0, L = 0;
    if (rail) {
        const auto pose = ScanPositionToPose(x, y, z);
        X = pose[0];
        Z = pose[2];
        L = pose[3];
    }
    else {
        const auto pose = ScanPositionToArm(x, y, z);
        X = pose[0];
        Y = pose[1];
        Z = pose[2];
    }

    const auto limits = GetReachLimits(rail ? X : std::sqrt(X * X + Y * Y));
    if (!limits || Z < limits->first || Z > limits->second) {
        PostTaskEvent(TaskEvent::PositionUnreachable, 0);
        return ScanStatus::NoNewPosition;
    }
    ++s.done;

    const auto last = s.lastTarget;
    const float dx = (x - last[0]) / CellPitch;
    const float dy = (y - last[1]) / CellPitch;
    if (dx * dx + dy * dy > 3.0f) {
        const auto current = ReadPose();
        if (rail) {
            const float railNow = ReadRailPosition();
            const float lift = ClampToReach(current[0], 0, current[2] + 50.0f);
            ScanMoveToWithRail(current[0], 0, lift, railNow);
            ScanMoveToWithRail(X, 0, ClampToReach(X, 0, std::max(lift, Z)), L);
        }
        else {
            const float lift = ClampToReach(current[0], current[1], current[2] + 60.0f);
            ScanMoveTo(current[0], current[1], lift);
            ScanMoveTo(X, Y, ClampToReach(X, Y, std::max(lift, Z)));
        }
    }
    else if (std::fabs(z * 1000.0f - last[2] * 1000.0f) >= 0.5f) {
        const auto current = ReadPose();
        if (z > last[2]) {
            if (rail)
                ScanMoveToWithRail(current[0], 0, ClampToReach(current[0], 0, Z), ReadRailPosition());
            else
                ScanMoveTo(current[0], current[1], ClampToReach(current[0], current[1], Z));
        }
        else {
            if (rail)
                ScanMoveToWithRail(X, 0, ClampToReach(X, 0, current[2]), L);
            else
                ScanMoveTo(X, Y, ClampToReach(X, Y, current[2]));
        }
    }

    const auto index = rail ? ScanMoveToWithRail(X, 0, Z, L) : ScanMoveTo(X, Y, Z);
    m_pending = static_cast<std::int64_t>(index);
    m_moveDeadline = std::chrono::steady_clock::now() + (rail ? m_timings.railMoveDeadline : m_timings.moveDeadline);
    if (!rail)
        GetAlarms();
    s.lastTarget = {x, y, z};
    ThrowOnAlarms();
    return ScanStatus::NoNewPosition;
}

void DobotMagician::FinishScan()
{
    ClearQueue();
    if (ScanStopped() && !m_stopReported)
        ThrowScanStopped();
    if (!m_homed.load() || m_stopsRequested.load() != 0 || ScanStopped())
        return;
    const auto pose = ReadPose();
    if (pose[2] >= 65.0f)
        return;
    if (const auto limits = GetReachLimits(pose[0]))
        ScanMoveTo(pose[0], 0, std::clamp(75.0f, limits->first, limits->second));
    else
        ScanMoveTo(pose[0], pose[1], 75.0f);
    ScanMoveTo(200, 0, 75);
}

} // namespace qel
