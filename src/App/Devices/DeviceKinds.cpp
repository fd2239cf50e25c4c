// The kinds of device the application probes, in its probing order.

#include "App/Devices/DeviceLoader.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzer.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"
#include "RVL/Device/Analyzer/Tektronix/RsaLibrary.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"
#include "RVL/Device/Scanner/Dobot/DobotMagician.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"
#include "RVL/Device/Vna/LaVna/LaVna.h"
#include "RVL/Visa/Visa.h"
#include "qel/ICMP.h"

namespace qel {

namespace {

constexpr int kLinkoraV1Boards = 100;

// Kinds whose search gives numbers (serials, ids, indices) and whose driver
// is made from the number.
template <class Driver, class List>
DeviceKind NumberedKind(std::string name, List list, std::string failureFormat = {})
{
    return DeviceKind{std::move(name),
                      [list](const DeviceKind::IsFree&) {
                          std::vector<DeviceCandidate> candidates;
                          for (const std::int32_t number : list())
                              candidates.push_back({std::to_string(number), [number]() -> std::shared_ptr<LegacyDevice> {
                                                        return std::make_shared<Driver>(number);
                                                    }});
                          return candidates;
                      },
                      false, std::move(failureFormat)};
}

// One line for the makers' libraries that are not installed: their
// analyzers are not looked for, and nothing is said about them again.
void ReportMissingVendorLibraries()
{
    std::vector<std::string> missing;
    for (VendorLibrary* library : {&BbLibrary(), &SaLibrary(), &RsaLibrary()})
        if (!library->Present())
            missing.push_back(library->FileName());
    if (HtraLibrary& htra = HarogicSession::Process()->library; !htra.Present())
        missing.push_back(htra.FileName());
    if (!missing.empty())
        LogInfo("Analyzer libraries not found: {}; their analyzers are not looked for.", fmt::join(missing, ", "));
}

template <class Driver>
std::function<std::shared_ptr<LegacyDevice>()> Take(std::shared_ptr<Driver> driver)
{
    return [driver]() -> std::shared_ptr<LegacyDevice> { return driver; };
}

} // namespace

DeviceKind MakeSequentialKind(std::string name, int count,
                              std::function<std::shared_ptr<LegacyDevice>(int index)> make)
{
    return DeviceKind{std::move(name), [count, make](const DeviceKind::IsFree& isFree) {
                          std::vector<DeviceCandidate> candidates;
                          for (int index = 0; index < count; ++index)
                          {
                              const std::string key = std::to_string(index);
                              if (!isFree(key))
                                  continue;
                              std::shared_ptr<LegacyDevice> device = make(index);
                              if (!device || !device->Connect())
                                  break;
                              device->Disconnect();
                              candidates.push_back({key, [device] { return device; }});
                          }
                          return candidates;
                      }};
}

std::vector<DeviceKind> DeviceLoader::MakeDefaultKinds()
{
    std::vector<DeviceKind> kinds;

    kinds.push_back(MakeSequentialKind("LinkoraV1", kLinkoraV1Boards,
                                       [](int index) { return std::make_shared<LinkoraV1>(index); }));
    kinds.push_back({"LinkoraV2",
                     [](const DeviceKind::IsFree&) {
                         std::vector<DeviceCandidate> candidates;
                         for (auto& board : LinkoraV2::DiscoverDevices())
                         {
                             std::shared_ptr<LinkoraV2> shared(std::move(board));
                             candidates.push_back({shared->GetUUID().to_string(), Take(shared)});
                         }
                         return candidates;
                     },
                     false, "TravixR discovery/connection failure: {}"});
    kinds.push_back({"DobotMagician", [](const DeviceKind::IsFree&) {
                         std::vector<DeviceCandidate> candidates;
                         for (auto& arm : DobotMagician::DiscoverDevices())
                             candidates.push_back({arm->GetPortPath(), Take(arm)});
                         return candidates;
                     }});
    // At most one E6 at a time: every arm found shares one key.
    kinds.push_back({"DobotMagicianE6", [](const DeviceKind::IsFree&) {
                         std::vector<DeviceCandidate> candidates;
                         for (auto& arm : DobotMagicianE6::DiscoverDevices())
                             candidates.push_back({std::string(), Take(arm)});
                         return candidates;
                     }});
    kinds.push_back({std::string(kVisaKindName), {}});
    kinds.push_back({"VendorLibraries", [reported = std::make_shared<bool>(false)](const DeviceKind::IsFree&) {
                         if (!std::exchange(*reported, true))
                             ReportMissingVendorLibraries();
                         return std::vector<DeviceCandidate>{};
                     }});
    kinds.push_back(NumberedKind<SignalHoundBB>("SignalHoundBB", [] { return SignalHoundBB::GetSerialNumbers(); }));
    kinds.push_back(NumberedKind<SignalHoundSA>("SignalHoundSA", [] { return SignalHoundSA::GetSerialNumbers(); }));
    kinds.push_back(NumberedKind<TektronixRSA>("TektronixRSA", [] { return TektronixRSA::SearchDevices(); }));
    kinds.push_back({"LaVna",
                     [](const DeviceKind::IsFree&) {
                         std::vector<DeviceCandidate> candidates;
                         for (auto& vna : LaVna::ListDevices())
                         {
                             std::shared_ptr<LaVna> shared(std::move(vna));
                             candidates.push_back({shared->GetLongSerial(), Take(shared)});
                         }
                         return candidates;
                     },
                     true});
    kinds.push_back(NumberedKind<HarogicAnalyzer>(
        "HarogicAnalyzer", [] { return HarogicAnalyzer::GetAvailableDevices(); }, "Failed to find Harogic SAs: {}"));
    return kinds;
}

VisaProbe DeviceLoader::MakeDefaultVisaProbe()
{
    return VisaProbe{
        [] { return Visa::FindResources(kVisaResourceExpression); },
        [](std::string_view host) { return ResolveAddressICMP(host); },
        [](std::string_view resource) -> std::shared_ptr<LegacyDevice> {
            return std::make_shared<AutoSCPIAnalyzer>(resource);
        },
    };
}

} // namespace qel
