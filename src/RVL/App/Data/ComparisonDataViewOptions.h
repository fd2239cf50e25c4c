#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/ICombinedDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

// View options of a comparison of two scans. The inherited spectral part
// serves the spectra of the two compared scans, differenceSpectrum the
// spectrum of their difference. Neither part's logarithmic-axis nor shading
// flag is saved.
class ComparisonDataViewOptions final : public IGeneralDataViewOptions,
                                        public ISpectralDataViewOptions,
                                        public ISpatialDataViewOptions,
                                        public ICombinedDataViewOptions,
                                        public DataViewOptions
{
public:
    static constexpr std::string_view Tag = "CompDV";

    ComparisonDataViewOptions() = default;
    ComparisonDataViewOptions(const ComparisonDataViewOptions&) = default;
    ComparisonDataViewOptions& operator=(const ComparisonDataViewOptions&) = default;

    using DataViewOptions::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<ComparisonDataViewOptions>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    ISpectralDataViewOptions differenceSpectrum;
};

} // namespace qel
