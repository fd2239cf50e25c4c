#pragma once

#include <string_view>

#include "RVL/Device/ScannerState.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"

namespace qel {

// A live scan has no progress to keep: the state only carries the settings
// in use. Unregistered, like its parameters.
class LiveTrackingState : public ScannerState
{
public:
    static constexpr std::string_view Tag = "LiveSS";

    LiveTrackingState() = default;
    explicit LiveTrackingState(const LiveTrackingParameters& settings) : parameters(settings) {}
    LiveTrackingState(const LiveTrackingState&) = default;
    LiveTrackingState& operator=(const LiveTrackingState&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<LiveTrackingState>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override { return {}; }
    void DeserializeBinary(ByteView&, const SerializeInfo&) override {}
    bool GetProgress(float&) const override { return false; }
    void Reset() override {}

    LiveTrackingParameters parameters;
};

} // namespace qel
