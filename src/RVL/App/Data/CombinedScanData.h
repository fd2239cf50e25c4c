#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "RVL/App/Data/ISpectralScanData.h"
#include "RVL/App/Data/SAScanData.h"

namespace qel {

// The whole spectrum of every measured cell. Records are kept in the order
// of the first pass; later passes replace or merge them in visiting order.
// `dataLock` guards records, bounding box, indices and mode; `peakLock`
// guards the peak lists. No path holds the peak lock while it takes the
// data lock.
class CombinedScanData final : public SAScanData, public ISpectralScanData
{
public:
    static constexpr std::string_view Tag = "CombinedSD";
    using Records = std::vector<std::shared_ptr<FullScanMeasurement>>;

    using SAScanData::AddMeasurement;
    using SAScanData::DeserializeBinary;

    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void SerializeBinaryTo(ByteSink& sink) const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    void BeginPass() override;
    bool IsEmpty() const override;

    // Fires the change signal while the data lock is still held.
    void AddMeasurement(FullScanMeasurement&& measurement, RepeatingBehavior behavior) override;
    void AddMeasurement(const FullScanMeasurement& measurement, RepeatingBehavior behavior) override;

    std::vector<FullScanMeasurement> GetMeasurements(std::size_t first, std::int64_t count,
                                                     std::uint64_t* recordIndex = nullptr) const;
    // For a reader that walks the records while it holds the lock for reading.
    std::shared_mutex& GetLock() const noexcept { return dataLock; }
    Records::const_iterator GetMeasurementsBegin() const noexcept { return records.begin(); }
    Records::const_iterator GetMeasurementsEnd() const noexcept { return records.end(); }

    std::uint8_t GetOrthogonalMode() const;
    void SetOrthogonalMode(std::uint8_t mode);

    void FindPeaks(std::int32_t count) override;
    std::string GetPeaksCsv() const override;

    std::vector<float> peakAmplitudes;
    mutable std::shared_mutex peakLock;
    std::array<float, 3> boundingBoxMin{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                        std::numeric_limits<float>::max()};
    std::array<float, 3> boundingBoxMax{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                                        std::numeric_limits<float>::lowest()};
    std::uint64_t passCounter = 0;
    std::uint64_t recordIndex = 0;
    Records records;
    mutable std::shared_mutex dataLock;
    std::uint8_t orthogonalMode = 0;

private:
    template <class Measurement>
    void Store(Measurement&& measurement, RepeatingBehavior behavior);
};

} // namespace qel
