#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "RVL/App/Data/ISpectralScanData.h"
#include "RVL/App/Data/SAScanData.h"

namespace qel {

// One max-hold spectrum over all cells of a scan, with the probe that set
// each bin's maximum. Fields are read directly under `dataLock`.
class SpectralScanData final : public SAScanData, public ISpectralScanData
{
public:
    static constexpr std::string_view Tag = "SpectralSD";

    using SAScanData::AddMeasurement;
    using SAScanData::DeserializeBinary;

    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    void BeginPass() override;
    bool IsEmpty() const override;

    // Merges a spectrum into the maxima; fires the change signal after the
    // data lock is released. A spectrum of another shape raises Error.
    void AddMeasurement(const FullScanMeasurement& measurement, RepeatingBehavior behavior) override;

    void FindPeaks(std::int32_t count) override;
    std::string GetPeaksCsv() const override;

    double startFrequency = 0.0;
    double frequencyStep = 0.0;
    std::uint64_t pointCount = 0;
    std::vector<float> spectrum;
    std::vector<std::int32_t> probeIndices;
    mutable std::shared_mutex dataLock;
    std::uint8_t newPass = 0;
};

} // namespace qel
