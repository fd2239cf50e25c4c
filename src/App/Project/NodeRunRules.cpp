/*
 * Decides whether a node may run continuously and words the description of a scan. The root is
 * judged by its direct children, another node by itself, and the single-node test combines the
 * node's type, its scanner key and its scanner parameters. The description joins the frequency
 * range with a bandwidth text that prefers a stored SCPI setting.
 */
#include "App/Project/NodeRunRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <fmt/format.h>

#include "App/Node/IScannerNode.h"
#include "App/Node/Node.h"
#include "App/Node/TaskNode.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/ScannerKeyRevision.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

namespace {

constexpr std::string_view kNullScannerPrefix = "{R.U.V. Iduvozavirod}{nullsc";

} // namespace

bool IsNullScannerKey(std::string_view key)
{
    if (!key.starts_with(kNullScannerPrefix) || !key.ends_with('}'))
        return false;
    // The prefix ends in 'c' and the key in '}', so the key is longer than the prefix and the
    // length cannot go below zero. For a key ending in "nullsc12}" the digits are "12"; with none
    // between, the key is refused.
    const auto digits = key.substr(kNullScannerPrefix.size(), key.size() - kNullScannerPrefix.size() - 1);
    return !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

bool CanRunContinuously(const std::shared_ptr<Node>& node)
{
    const auto* task = dynamic_cast<const TaskNode*>(node.get());
    if (task == nullptr)
        return false;
    const auto* scanner = dynamic_cast<const IScannerNode*>(node.get());
    if (scanner == nullptr)
        return true;
    const ScannerParameters* parameters = scanner->scannerParameters.get();
    // A simulated positioner's key does not tell how it interleaves, so the type of its parameters
    // decides instead; for other keys the key itself does.
    const bool manualSecondPass = IsNullScannerKey(scanner->scannerKey)
                                      ? dynamic_cast<const LinkoraV1Parameters*>(parameters) != nullptr
                                      : ScannerKeyNeedsManualInterleave(scanner->scannerKey);
    if (parameters == nullptr)
        return true;
    const bool interleaved = parameters->IsOrthogonal();
    if (manualSecondPass && interleaved)
        return false;
    if (interleaved && task->orthogonalPower && task->repeatingBehavior == RepeatingBehavior::PeakHold)
        return false;
    return true;
}

bool CanStartContinuousRun(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& root)
{
    if (!node || node != root)
        return CanRunContinuously(node);
    return std::ranges::any_of(root->GetChildren(), [](const std::shared_ptr<Node>& child) {
        return CanRunContinuously(child);
    });
}

std::string BandwidthText(const AnalyzerParameters& parameters)
{
    if (const auto* scpi = dynamic_cast<const AutoSCPIAnalyzerParameters*>(&parameters))
    {
        const auto& values = scpi->GetValues();
        if (const auto found = values.find("RBW"); found != values.end())
        {
            const KRTValue& value = found->second.value;
            switch (value.index())
            {
            case KRTValue::kFrequency:
            {
                char text[64];
                // %f writes six decimals: 30000 Hz becomes "30.000000kHz", unlike the plain {}
                // formatting used for the rbw field below.
                std::snprintf(text, sizeof text, "%f", value.Frequency().hertz * 0.001);
                return std::string(text) + "kHz";
            }
            case KRTValue::kAutomatic: return "Auto";
            case KRTValue::kUnset: return "Unset";
            // Another kind of value gives an empty text, so the description then ends in "RBW: ".
            default: return {};
            }
        }
    }
    return fmt::format("{}kHz", parameters.rbw * 0.001);
}

std::string MakeScanDescription(const AnalyzerParameters& parameters)
{
    return fmt::format("FRQ: {}-{}MHz, RBW: {}", parameters.GetStart() * 0.000001, parameters.GetStop() * 0.000001,
                       BandwidthText(parameters));
}

} // namespace qel
