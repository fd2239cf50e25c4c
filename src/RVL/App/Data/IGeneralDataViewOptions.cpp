/*
 * Stores the amplitude unit and probe compensation of a view as mode byte, four-byte threshold,
 * unit and spare byte. A mode byte outside the known range is kept in unknownCompensationMode
 * through a load and save while compensationMode reads Disabled. Choosing a mode drops the kept
 * byte. None of these methods fires changeSignal.
 */
#include "RVL/App/Data/IGeneralDataViewOptions.h"

#include "RVL/Base/Log.h"

namespace qel {

void IGeneralDataViewOptions::SerializeGeneralBlock(std::string& out) const
{
    // The kept byte counts only while the mode is still Disabled. After loading 7, 7 is written
    // again, but if compensationMode was since set directly to Enabled, 2 is written.
    if (unknownCompensationMode && compensationMode == CompensationMode::Disabled)
        SerializeValue(out, *unknownCompensationMode);
    else
        SerializeValue(out, static_cast<std::uint8_t>(compensationMode));
    SerializeValue(out, compensationThreshold);
    SerializeValue(out, resultUnit);
    SerializeValue(out, spareByte);
}

void IGeneralDataViewOptions::DeserializeGeneralBlock(ByteView& view, const SerializeInfo& info)
{
    if (info.version >= 17) {
        const std::uint8_t mode = view.Read<std::uint8_t>();
        unknownCompensationMode.reset();
        if (mode <= static_cast<std::uint8_t>(CompensationMode::Enabled))
            compensationMode = static_cast<CompensationMode>(mode);
        else
        {
            // Shown and applied as Disabled: a view without any data would
            // tell the user nothing about why.
            LogWarning("Unknown probe compensation mode {} in the view options; compensation is shown as Disabled",
                       mode);
            compensationMode = CompensationMode::Disabled;
            unknownCompensationMode = mode;
        }
        compensationThreshold = view.Read<float>();
    } else {
        // The string is read only to move past it. Mode, threshold and a kept unknown byte stay as
        // they were before the call.
        ViewDeserializeString(view);
    }
    resultUnit = view.Read<std::uint8_t>();
    spareByte = view.Read<std::uint8_t>();
}

int IGeneralDataViewOptions::CompensationChoice() const
{
    const auto mode = static_cast<std::int32_t>(compensationMode);
    return mode >= 0 && mode <= static_cast<std::int32_t>(CompensationMode::Enabled) ? mode : 0;
}

void IGeneralDataViewOptions::ChooseCompensationMode(CompensationMode mode)
{
    compensationMode = mode;
    unknownCompensationMode.reset();
}

} // namespace qel
