#pragma once

#include <memory>
#include <string>

#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/SimulatedDevices.h"

namespace qel::test {

// The simulated positioner and analyzer, registered for as long as the bench
// lives. The analyzer answers as a VNA too.
class SimulatedBench
{
public:
    explicit SimulatedBench(std::int32_t index = 3)
        : scanner(std::make_shared<NullScanner>(index)), analyzer(std::make_shared<NullAnalyzer>(index))
    {
        SetNullDevicesConnected(true);
        SimulatedCoupling::Reset();
        DeviceRegistry::Register(scanner);
        DeviceRegistry::Register(analyzer);
        scannerKey = DeviceRegistry::MakeKey(scanner->manufacturer, scanner->serial);
        analyzerKey = DeviceRegistry::MakeKey(analyzer->manufacturer, analyzer->serial);
    }
    ~SimulatedBench()
    {
        DeviceRegistry::Remove(scannerKey);
        DeviceRegistry::Remove(analyzerKey);
        SimulatedCoupling::Reset();
    }
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    // A scan node of type N under the project's root, named `name`, that
    // scans with this bench's positioner and analyzer.
    template <class N>
    std::shared_ptr<N> AddNode(Project& project, const std::string& name) const
    {
        auto node = std::make_shared<N>(project.GetRoot());
        project.GetRoot()->AddChild(node);
        node->SetName(name);
        node->scannerKey = scannerKey;
        node->analyzerKey = analyzerKey;
        return node;
    }

    std::shared_ptr<NullScanner> scanner;
    std::shared_ptr<NullAnalyzer> analyzer;
    std::string scannerKey;
    std::string analyzerKey;
};

// The simulated analyzer's settings of every scan here: a 1 MHz resolution
// bandwidth.
inline std::unique_ptr<NullAnalyzerParameters> NullAnalyzerSettings()
{
    auto parameters = std::make_unique<NullAnalyzerParameters>();
    parameters->rbw = 1e6;
    return parameters;
}

} // namespace qel::test
