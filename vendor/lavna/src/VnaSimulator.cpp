// A simulated network analyzer library: devices, answers and failures come
// from a script that tests set through the control surface.

#include "vna/vna.h"
#include "vna/vna_sim.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Shared by all devices and guarded by one non-recursive mutex. Reset swaps the script and the
// record but leaves open and nextSlot, so devices opened earlier stay open and slot numbers do not
// start over.
struct State
{
    std::mutex mutex;
    vnasim::Script script;
    vnasim::Record record;
    std::set<int> open;
    // Counts up from 1, which keeps slots clear of the -1 that marks a Device holding nothing.
    int nextSlot = 1;
};

State& S()
{
    static State state;
    return state;
}

// Caller holds the mutex. The serial is logged and a fresh slot marked open, but the two are not
// tied together.
int OpenSlot(State& s, const std::string& serial)
{
    ++s.record.opens;
    // Bounded, like every log of the stand-ins.
    if (s.record.openedSerials.size() == 4096)
        s.record.openedSerials.erase(s.record.openedSerials.begin());
    s.record.openedSerials.push_back(serial);
    const int slot = s.nextSlot++;
    s.open.insert(slot);
    return slot;
}

// Taking the array by reference keeps its size, so sizeof gives 32. At most 31 characters are
// copied and the cleared last byte ends the text: a text of 40 characters keeps its first 31.
void CopyText(char (&out)[32], const std::string& text)
{
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), std::min(text.size(), sizeof out - 1));
}

} // namespace

namespace vna {

struct MeasurementConfiguration::Impl
{
    ActiveMeasurements active = ActiveMeasurements::All;
    std::vector<MeasurementPoint> points;
};

MeasurementConfiguration::MeasurementConfiguration() : m_impl(std::make_unique<Impl>()) {}
// Defined here rather than in the header because unique_ptr needs the complete Impl to delete it.
MeasurementConfiguration::~MeasurementConfiguration() = default;
// Copies the contents, so the two configurations can then change independently.
MeasurementConfiguration::MeasurementConfiguration(const MeasurementConfiguration& other)
    : m_impl(std::make_unique<Impl>(*other.m_impl))
{
}
MeasurementConfiguration& MeasurementConfiguration::operator=(const MeasurementConfiguration& other)
{
    *m_impl = *other.m_impl;
    return *this;
}

// Drops the points; the choice of active measurements stays as it was.
void MeasurementConfiguration::clear()
{
    m_impl->points.clear();
}

void MeasurementConfiguration::setActiveMeasurements(ActiveMeasurements active)
{
    m_impl->active = active;
}

void MeasurementConfiguration::addPoint(const MeasurementPoint& point)
{
    m_impl->points.push_back(point);
}

// Appends to the points already there, so a configuration can hold several sweeps one after
// another. A bad count throws before anything is added.
void MeasurementConfiguration::addUniformFrequencySweep(std::int32_t count, double first, double last, double power,
                                                        double bandwidth)
{
    if (count <= 0)
        throw Error("The sweep needs at least one point.");
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Five points from 1 MHz to 5 MHz give 1, 2, 3, 4 and 5 MHz. The product is a double
        // before the division, so no fraction is cut off. A single point takes first, since the
        // formula would divide zero by zero.
        const double f = count == 1 ? first : first + (last - first) * i / (count - 1);
        m_impl->points.push_back({f, power, bandwidth, 0.0});
    }
}

ActiveMeasurements MeasurementConfiguration::activeMeasurements() const
{
    return m_impl->active;
}

// The reference lasts as long as the configuration and follows its later changes.
const std::vector<MeasurementPoint>& MeasurementConfiguration::points() const
{
    return m_impl->points;
}

Device Device::openAny()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.script.devices.empty())
        throw Error("No network analyzer is connected.");
    return Device(OpenSlot(s, s.script.devices.front().serial));
}

Device Device::open(const std::string& serial)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    // The whole text has to match, including case.
    for (const DeviceInfo& info : s.script.devices)
        if (serial == info.serial)
            return Device(OpenSlot(s, serial));
    throw Error("The network analyzer " + serial + " is not connected.");
}

// The source gives up its slot, so one object alone closes it.
Device::Device(Device&& other) noexcept : m_slot(other.m_slot)
{
    other.m_slot = -1;
}

Device& Device::operator=(Device&& other) noexcept
{
    if (this != &other)
    {
        // The slot held so far moves into a local whose destructor closes it at the end of this
        // block. The self-assignment test matters because without it the object would close its
        // own slot and be left empty.
        Device gone(std::move(*this));
        m_slot = other.m_slot;
        other.m_slot = -1;
    }
    return *this;
}

Device::~Device()
{
    // Moved-from objects hold -1 and must not count as a close.
    if (m_slot < 0)
        return;
    // The destructor takes the mutex, so a Device that holds a slot must not be destroyed by code
    // that already has the lock.
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.open.erase(m_slot);
    ++s.record.closes;
}

DeviceInfo Device::getInfo() const
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    // The last test guards front() below: a Reset to a script without devices can leave this slot
    // open with nothing to report.
    if (m_slot < 0 || !s.open.contains(m_slot) || s.script.devices.empty())
        throw Error("The network analyzer is not open.");
    // Slots do not remember which device: the first is the one opened by
    // every test that reads it back.
    return s.script.devices.front();
}

// The mutex is held throughout, including the calls to the scripted s21 function. That function
// must not use the control surface or open or close devices, or it would deadlock.
std::vector<SParameterMeasurementPoint> Device::performMeasurement(const MeasurementConfiguration& configuration)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (m_slot < 0 || !s.open.contains(m_slot))
        throw Error("The network analyzer is not open.");
    // Noted before the scripted error is thrown, so a failed measurement is recorded too.
    ++s.record.measurements;
    s.record.lastActive = configuration.activeMeasurements();
    s.record.lastPoints = configuration.points();
    if (!s.script.measurementError.empty())
        throw Error(s.script.measurementError);
    std::vector<SParameterMeasurementPoint> out(configuration.points().size());
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        std::memset(&out[i], 0, sizeof out[i]);
        out[i].frequency = configuration.points()[i].frequency;
        // With the default function, 1 GHz gives 1 - 0.1i.
        const auto s21 = s.script.s21(out[i].frequency);
        out[i].s21Real = s21.real();
        out[i].s21Imag = s21.imag();
    }
    return out;
}

std::vector<DeviceInfo> getConnectedDeviceInfo()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.script.devices;
}

} // namespace vna

namespace vnasim {

void Reset(Script script)
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.script = std::move(script);
    s.record = Record{};
}

Record GetRecord()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.record;
}

int OpenDeviceCount()
{
    State& s = S();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.open.size());
}

// The braces zero the whole record first, so the revision is 0 and the firmware, calibration and
// description texts are empty.
vna::DeviceInfo MakeInfo(const std::string& serial, int model, std::uint64_t minHz, std::uint64_t maxHz,
                         const std::string& longSerial)
{
    vna::DeviceInfo info{};
    CopyText(info.serial, serial);
    info.model = model;
    info.minFrequency = minHz;
    info.maxFrequency = maxHz;
    CopyText(info.longSerial, longSerial);
    return info;
}

} // namespace vnasim
