#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

// View settings of an S21 scan entry: the four maps show the frequency
// point of the spectral part's selected frequency.
class VnaSweepDataViewOptions final : public DataViewOptions,
                                      public IGeneralDataViewOptions,
                                      public ISpectralDataViewOptions,
                                      public ISpatialDataViewOptions
{
public:
    static constexpr std::string_view Tag = "DVO_Vna";
    // Before this version the body ends after the spectral part.
    static constexpr std::int32_t FirstVersionWithSpatialPart = 19;

    using DataViewOptions::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    // The options' own signal, besides those of the parts.
    ViewOptionsSignal changeSignal;
    // Spatial bytes that only this kind writes, always zero in S21 scans;
    // kept as read so that the body goes back unchanged.
    std::uint8_t reservedSpatialByte = 0;
    std::array<std::uint8_t, 2> reservedBytes{};
};

} // namespace qel
