#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/ScanCancelledException.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"
#include "RVL/Device/Vna.h"

namespace qel::test {

// Counts how the devices were driven, in call order.
struct CallLog
{
    std::vector<std::string> calls;
    std::size_t Count(const std::string& name) const
    {
        std::size_t n = 0;
        for (const std::string& call : calls)
            n += call == name;
        return n;
    }
};

// A state whose progress the script sets; Reset is counted.
class ScriptedState : public ScannerState
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<ScriptedState>(*this); }
    std::string_view TypeTag() const override { return "TestScriptedSS"; }
    bool GetProgress(float& progress) const override
    {
        progress = fraction;
        return true;
    }
    void Reset() override { ++resets; }

    float fraction = 0.0f;
    int resets = 0;
    int marker = 0; // tells saved states apart
};

struct ScriptedParameters : ScannerParameters
{
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<ScriptedParameters>(*this); }
    std::string_view TypeTag() const override { return "TestScriptedSP"; }
    bool IsOrthogonal() const override { return orthogonal; }
    std::unique_ptr<ScannerState> CreateState() const override
    {
        if (linkoraState)
            return std::make_unique<LinkoraV1State>();
        return std::make_unique<ScriptedState>();
    }
    bool orthogonal = false;
    bool linkoraState = false; // a state that tells the second pass
};

// Identity and connection shared by the scripted devices; every call is
// logged.
class ScriptedDevice : public virtual LegacyDevice
{
public:
    ScriptedDevice(std::string modelText, std::string serialText)
        : m_model(std::move(modelText)), m_serial(std::move(serialText))
    {
    }

    bool Connect() override
    {
        log.calls.push_back("Connect");
        connected = true;
        return true;
    }
    void Disconnect() override
    {
        log.calls.push_back("Disconnect");
        connected = false;
    }
    bool IsConnected() override { return connected; }
    void QueryInfo() override
    {
        model = m_model;
        manufacturer = "Test";
        serial = m_serial;
    }

    std::string Key() const { return DeviceRegistry::MakeKey("Test", m_serial); }

    CallLog log;
    bool connected = false;

private:
    std::string m_model;
    std::string m_serial;
};

// One answer of NextScanPosition.
struct ScriptedStep
{
    ScanStatus status = ScanStatus::Moved;
    std::array<float, 3> position{};
    std::optional<CellId> cell;
    bool secondPass = false; // told through a Linkora state
};

// A positioner that plays a list of steps; after the list it reports
// Finished and, on a restart after Reset, plays the list again.
class ScriptedScanner : public ScriptedDevice, public Scanner
{
public:
    explicit ScriptedScanner(std::string serialText = "scanner-1")
        : ScriptedDevice("Scripted positioner", std::move(serialText))
    {
    }
    void InitScan() override { log.calls.push_back("InitScan"); }
    void FinishScan() override { log.calls.push_back("FinishScan"); }
    ScanStatus NextScanPosition() override
    {
        log.calls.push_back("NextScanPosition");
        if (next >= steps.size())
        {
            next = 0;
            return ScanStatus::Finished;
        }
        const ScriptedStep& step = steps[next++];
        if (step.status == ScanStatus::Moved)
        {
            position = step.position;
            cell = step.cell;
            if (auto* linkora = dynamic_cast<LinkoraV1State*>(state.get()))
                linkora->secondPass = step.secondPass;
        }
        if (auto* scripted = dynamic_cast<ScriptedState*>(state.get()))
            scripted->fraction = static_cast<float>(next) / static_cast<float>(steps.size());
        return step.status;
    }
    std::array<float, 3> GetCurrentPosition() override { return position; }
    int GetPhase() override { return phase; }
    std::optional<CellId> GetCellId() override
    {
        log.calls.push_back("GetCellId");
        return cell;
    }
    ScannerState* GetState() override { return state.get(); }
    const ScannerState* GetState() const override { return state.get(); }
    bool IsMotorized() const override { return motorized; }
    void RestoreState(const ScannerState* given) override
    {
        log.calls.push_back("RestoreState");
        state = given ? CloneAs(*given) : nullptr;
    }

    std::vector<ScriptedStep> steps;
    std::size_t next = 0;
    std::array<float, 3> position{};
    std::optional<CellId> cell;
    int phase = 1;
    bool motorized = false;
    std::unique_ptr<ScannerState> state;
};

// An analyzer whose measurements come from a queue of outcomes; an empty
// queue gives `trace`.
class ScriptedAnalyzer : public ScriptedDevice, public Analyzer, public Vna
{
public:
    using Outcome = std::function<std::vector<float>()>;

    explicit ScriptedAnalyzer(std::string serialText = "analyzer-1")
        : ScriptedDevice("Scripted analyzer", std::move(serialText))
    {
    }
    void InitAnalyzer() override { log.calls.push_back("InitAnalyzer"); }
    void ResetAnalyzer() override { log.calls.push_back("ResetAnalyzer"); }
    std::pair<double, double> GetFrequencyRange() override { return {start, stop}; }
    std::vector<float> GetMeasurement() override
    {
        log.calls.push_back("GetMeasurement");
        if (outcomes.empty())
            return trace;
        Outcome outcome = std::move(outcomes.front());
        outcomes.pop_front();
        return outcome();
    }
    void SetAnalyzerParameters(const AnalyzerParameters*) override { log.calls.push_back("SetAnalyzerParameters"); }

    void InitVna() override { log.calls.push_back("InitVna"); }
    void ResetVna() override { log.calls.push_back("ResetVna"); }
    VnaMeasurement GetVnaMeasurement() override
    {
        log.calls.push_back("GetVnaMeasurement");
        if (!outcomes.empty())
        {
            Outcome outcome = std::move(outcomes.front());
            outcomes.pop_front();
            outcome();
        }
        VnaMeasurement sweep;
        sweep.points.assign(3, std::complex<float>(0.5f, 0.0f));
        sweep.startFrequency = 1e9;
        sweep.stepFrequency = 1e6;
        sweep.pointCount = 3;
        return sweep;
    }
    void SetMeasurementMode(int mode) override { log.calls.push_back("SetMeasurementMode " + std::to_string(mode)); }
    void SetVnaParameters(const VnaParameters*) override { log.calls.push_back("SetVnaParameters"); }

    static Outcome Fail(std::string text = "no answer")
    {
        return [text] () -> std::vector<float> { throw std::runtime_error(text); };
    }
    static Outcome Cancel()
    {
        return [] () -> std::vector<float> { throw ScanCancelledException(); };
    }
    static Outcome Empty()
    {
        return [] { return std::vector<float>{}; };
    }

    std::deque<Outcome> outcomes;
    std::vector<float> trace{-70.0f, -20.0f, -60.0f};
    double start = 1e6;
    double stop = 3e6;
};

// Registers devices for one test and removes them afterwards.
class RegisteredDevices
{
public:
    template <class... Devices>
    explicit RegisteredDevices(const std::shared_ptr<Devices>&... devices)
    {
        (Add(devices), ...);
    }
    ~RegisteredDevices()
    {
        for (const std::string& key : m_keys)
            DeviceRegistry::Remove(key);
    }
    RegisteredDevices(const RegisteredDevices&) = delete;
    RegisteredDevices& operator=(const RegisteredDevices&) = delete;

private:
    template <class D>
    void Add(const std::shared_ptr<D>& device)
    {
        if (!DeviceRegistry::Register(device))
            throw std::runtime_error("test device not registered");
        m_keys.push_back(device->Key());
        // Registration connects and disconnects; tests watch what the task does.
        device->log.calls.clear();
    }
    std::vector<std::string> m_keys;
};

} // namespace qel::test
