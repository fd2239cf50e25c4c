#pragma once

// Registered instruments and window helpers shared by the properties tests.

#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaConnection.h"
#include "support/ScpiFeatureSets.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

#include <wx/frame.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel::test {

// A vendor analyzer that answers without its hardware: it connects and
// names itself, which is all the registry and the pages ask of it.
template <class Base>
class Present : public Base
{
public:
    Present(std::string model, std::string serial) : Base(0), m_model(std::move(model)), m_serial(std::move(serial)) {}
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool IsConnected() override { return true; }
    bool CheckConnection() override { return true; }
    void QueryInfo() override
    {
        this->model = m_model;
        this->manufacturer = "QEL Test";
        this->serial = m_serial;
    }

private:
    std::string m_model;
    std::string m_serial;
};

// Files the device and takes it out of the registry again at the end.
class Registered
{
public:
    explicit Registered(std::shared_ptr<LegacyDevice> device)
    {
        EXPECT_TRUE(DeviceRegistry::Register(device));
        key = DeviceRegistry::MakeKey(device->manufacturer, device->serial);
    }
    ~Registered() { DeviceRegistry::Remove(key); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

    std::string key;
};

// Every candidate feature once, by label: a feature set as rich as
// discovery can make one.
inline KRTFeatureSet CandidateFeatureSet()
{
    KRTFeatureSet set = SimulatedAnalyzerFeatureSet();
    std::set<std::string> labels;
    for (const KRTFeature& feature : set.features)
        labels.insert(feature.label);
    for (const KRTFeature& feature : GetKnownFeatures())
        if (labels.insert(feature.label).second)
            set.features.push_back(feature);
    return set;
}

// An SCPI analyzer on the simulator, registered; its feature set is in the
// store only when `featureSet` is given.
class ScpiAnalyzerBench
{
public:
    explicit ScpiAnalyzerBench(const KRTFeatureSet* featureSet)
    {
        EXPECT_TRUE(Visa::Init());
        KRTMapStore::Instance().SetDirectory(folder.Path());
        if (featureSet)
            KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", *featureSet);
        analyzer = std::make_shared<AutoSCPIAnalyzer>(
            sim.ResourceName(),
            std::make_unique<VisaConnection>(sim.ResourceName(), [](std::string_view, int) { return true; }));
        analyzer->Timings().queryTimeout = std::chrono::seconds(10);
        registered = std::make_unique<Registered>(analyzer);
    }
    ~ScpiAnalyzerBench()
    {
        registered.reset();
        KRTMapStore::Instance().Remove("QEL Technologies", "SN0001");
        KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true);
    }

    TempDir folder;
    ScpiSimulator sim{"QEL Technologies,SIM-1000,SN0001,1.0"};
    std::shared_ptr<AutoSCPIAnalyzer> analyzer;
    std::unique_ptr<Registered> registered;
};

// A shown frame to host panels under test.
class FrameTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        frame = new wxFrame(nullptr, wxID_ANY, "properties");
        frame->Show();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        if (wxTheApp)
            Pump();
    }

    wxFrame* frame = nullptr;
};

} // namespace qel::test
