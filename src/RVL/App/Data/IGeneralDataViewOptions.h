#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "RVL/App/Data/DataViewOptions.h"

namespace qel {

enum class CompensationMode : std::int32_t
{
    Disabled = 0,
    // Added only where the raw amplitude is at least 5 dB above the lowest.
    Threshold = 1,
    Enabled = 2,
};

// Amplitude unit and probe compensation of the displayed data.
class IGeneralDataViewOptions
{
public:
    virtual ~IGeneralDataViewOptions() = default;

    // The 7-byte general block. Before format 17 a byte string stood where
    // mode and threshold are; it is skipped and they keep their defaults.
    void SerializeGeneralBlock(std::string& out) const;
    void DeserializeGeneralBlock(ByteView& view, const SerializeInfo& info);

    // The mode the panel shows as chosen; out-of-range values show as
    // Disabled.
    int CompensationChoice() const;
    // The user picked a mode: it replaces whatever the file held.
    void ChooseCompensationMode(CompensationMode mode);

    ViewOptionsSignal changeSignal;
    CompensationMode compensationMode = CompensationMode::Disabled;
    // A mode byte this version does not know, read from a file. The views
    // apply Disabled instead, and the byte is written back as it was read
    // until the user picks a mode.
    std::optional<std::uint8_t> unknownCompensationMode;
    // Stored with the mode; the views apply mode 1 with a fixed 5 dB.
    float compensationThreshold = 5.0f;
    // 0 dBm, 1 dBuV; other values are kept as they are.
    std::uint8_t resultUnit = 0;
    // Kept and written back; nothing reads it.
    std::uint8_t spareByte = 2;
};

} // namespace qel
