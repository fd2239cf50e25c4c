#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "RVL/App/Data/SAScanData.h"

namespace qel {

// One cell of a spatial scan: the peak of the spectrum measured there.
struct SpatialScanMeasurement
{
    std::array<float, 3> position{}; // metres
    std::int64_t time = 0;           // monotonic nanoseconds
    std::int32_t probeIndex = -1;
    double frequency = 0.0; // Hz, of the spectrum's peak
    float amplitude = 0.0f; // dBm
    std::uint8_t powerCombined = 0;
};

// For every measured cell the strongest emission found there. Records are
// kept in the order the first pass visited the cells; later passes revisit
// them in the same order. Fields are read directly under `dataLock`.
class SpatialScanData final : public SAScanData
{
public:
    static constexpr std::string_view Tag = "SpatialSD";

    using SAScanData::AddMeasurement;
    using SAScanData::DeserializeBinary;

    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    void BeginPass() override;
    bool IsEmpty() const override;

    // Fires the change signal while the data lock is still held.
    void AddMeasurement(const FullScanMeasurement& measurement, RepeatingBehavior behavior) override;
    // The same for a caller that has found the first largest amplitude of the
    // measurement already (`UpdatePeak`), so that a long spectrum is not
    // searched twice; a `peak` beyond the amplitudes is searched for.
    void AddMeasurement(const FullScanMeasurement& measurement, std::size_t peak, RepeatingBehavior behavior);

    // Copies of records [first, first + count) (count < 0: to the end);
    // `recordIndex` receives the index the next measurement goes to.
    std::vector<SpatialScanMeasurement> GetMeasurements(std::size_t first, std::int64_t count,
                                                        std::int32_t* recordIndex = nullptr) const;

    // For a reader that follows a running scan: it walks the records, and
    // reads the write position and pass counter, while it holds the lock
    // for reading.
    std::shared_mutex& GetLock() const noexcept { return dataLock; }
    std::vector<std::shared_ptr<SpatialScanMeasurement>>::const_iterator GetMeasurementsBegin() const noexcept
    {
        return records.begin();
    }
    std::vector<std::shared_ptr<SpatialScanMeasurement>>::const_iterator GetMeasurementsEnd() const noexcept
    {
        return records.end();
    }

    std::uint8_t GetOrthogonalMode() const;
    void SetOrthogonalMode(std::uint8_t mode);

    std::vector<std::shared_ptr<SpatialScanMeasurement>> records;
    mutable std::shared_mutex dataLock;
    std::array<float, 3> boundingBoxMin{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                        std::numeric_limits<float>::max()};
    std::array<float, 3> boundingBoxMax{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                                        std::numeric_limits<float>::lowest()};
    std::int32_t recordIndex = 0;
    // Passes begun; a reader that missed the write position falling back
    // still sees that a new pass started.
    std::uint64_t passCounter = 0;
    // 1 one orientation, 2 both in interleaved passes, 3 both otherwise.
    std::uint8_t orthogonalMode = 0;
};

} // namespace qel
