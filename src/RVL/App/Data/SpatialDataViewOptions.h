#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/IGeneralDataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"

namespace qel {

// View options of a spatial scan: the map only.
class SpatialDataViewOptions final : public IGeneralDataViewOptions, public ISpatialDataViewOptions, public DataViewOptions
{
public:
    static constexpr std::string_view Tag = "SpatialDV";

    SpatialDataViewOptions() = default;
    SpatialDataViewOptions(const SpatialDataViewOptions&) = default;
    SpatialDataViewOptions& operator=(const SpatialDataViewOptions&) = default;

    using DataViewOptions::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<SpatialDataViewOptions>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
};

} // namespace qel
