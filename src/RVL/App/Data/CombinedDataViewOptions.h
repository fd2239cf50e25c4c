/*
 * Joins the general, spectral, spatial and combined option parts into one object that can be
 * copied and serialized. Views reach the parts by down-casting, so dropping a base class here
 * takes that part away from them.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/ICombinedDataViewOptions.h"
#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/ISpectralDataViewOptions.h"

namespace qel {

// View options of a combined scan: map and spectrum.
class CombinedDataViewOptions final : public IGeneralDataViewOptions,
                                      public ISpectralDataViewOptions,
                                      public ISpatialDataViewOptions,
                                      public ICombinedDataViewOptions,
                                      public DataViewOptions
{
public:
    static constexpr std::string_view Tag = "CombinedDV";

    CombinedDataViewOptions() = default;
    CombinedDataViewOptions(const CombinedDataViewOptions&) = default;
    CombinedDataViewOptions& operator=(const CombinedDataViewOptions&) = default;

    using DataViewOptions::DeserializeBinary;
    // Goes through the copy constructor, so a field added to this class or a base is cloned
    // without a change here, provided its type copies properly.
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<CombinedDataViewOptions>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
};

} // namespace qel
