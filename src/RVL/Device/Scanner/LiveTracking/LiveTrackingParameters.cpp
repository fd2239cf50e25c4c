/*
 * Stores the settings of a camera-tracked probe as a single byte and builds copies and new scan
 * states from them.
 */
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"

#include "RVL/Device/Scanner/LiveTracking/LiveTrackingState.h"

namespace qel {

std::unique_ptr<ISerializable> LiveTrackingParameters::Clone() const
{
    return std::make_unique<LiveTrackingParameters>(*this);
}

std::string LiveTrackingParameters::SerializeBinary() const
{
    // Mode 258 is written as 2 and reads back as 2; only 0 to 255 survive storage.
    return std::string(1, static_cast<char>(static_cast<std::uint8_t>(mode & 0xFF)));
}

void LiveTrackingParameters::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    mode = view.Read<std::uint8_t>();
}

bool LiveTrackingParameters::GetScanArea(std::array<float, 3>&, std::array<float, 3>&) const
{
    return false;
}

std::unique_ptr<ScannerState> LiveTrackingParameters::CreateState() const
{
    return std::make_unique<LiveTrackingState>(*this);
}

} // namespace qel
