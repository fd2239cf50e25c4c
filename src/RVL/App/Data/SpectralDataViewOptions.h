#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

// View options of a spectral scan: the spectrum only.
class SpectralDataViewOptions final : public IGeneralDataViewOptions, public ISpectralDataViewOptions, public DataViewOptions
{
public:
    static constexpr std::string_view Tag = "SpectralDV";

    SpectralDataViewOptions() = default;
    SpectralDataViewOptions(const SpectralDataViewOptions&) = default;
    SpectralDataViewOptions& operator=(const SpectralDataViewOptions&) = default;

    using DataViewOptions::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<SpectralDataViewOptions>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
};

} // namespace qel
