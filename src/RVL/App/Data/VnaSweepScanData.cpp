/*
 * Collects VNA sweeps into amplitude and phase maps over a grid of cells, and stores and restores
 * the result. A grid must come first, from SetScanArea or a stored scan, since a new object has no
 * cells and refuses each sweep. The first usable sweep then fixes the frequency settings and sizes
 * the maps. AddSweep turns points into decibels and degrees, corrects phases where a table is
 * found, and has FillEmptyCell estimate the cells around. Measured flags keep estimates from
 * feeding further estimates. SetScanArea and AddSweep hold the data lock exclusively; Clone and
 * SerializeBinary share it.
 */
#include "RVL/App/Data/VnaSweepScanData.h"

#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/Base/Error.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace qel {

namespace {

// A float cell coordinate as an integer, when it is one that a grid can hold.
std::optional<std::int32_t> CellCoordinate(float value)
{
    // The test must precede the cast, since converting a float outside the integer's range is
    // undefined. The upper bound is exclusive because 2147483647 has no exact float and would
    // round up to 2147483648.
    if (!std::isfinite(value) || value < -2147483648.0f || value >= 2147483648.0f)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Into -180 up to 180, the way phases are kept.
float WrapPhase(float phase)
{
    // fmod keeps the sign of its first operand, so negative results need another turn: 190 gives
    // 10 and then -170, while -190 gives -10 and then 170. Exactly 180 becomes -180.
    float v = std::fmod(phase + 180.0f, 360.0f);
    return v >= 0.0f ? v - 180.0f : v + 360.0f - 180.0f;
}

template <class T>
void ReadArray(ByteView& view, std::vector<T>& values)
{
    auto count = view.Read<std::uint64_t>();
    // The claimed count is checked against the view before resize allocates memory for it.
    view.RequireElements(static_cast<std::size_t>(count), sizeof(T));
    values.resize(static_cast<std::size_t>(count));
    for (T& value : values)
        value = view.Read<T>();
}

template <class T>
void WriteArray(std::string& out, const std::vector<T>& values)
{
    SerializeValue(out, static_cast<std::uint64_t>(values.size()));
    for (T value : values)
        SerializeValue(out, value);
}

} // namespace

VnaSweepScanData::~VnaSweepScanData() = default;

std::size_t VnaSweepScanData::CellCount() const noexcept
{
    return static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight);
}

std::size_t VnaSweepScanData::Index(std::size_t o, std::size_t n, std::int32_t x, std::int32_t y) const noexcept
{
    // Only valid for a cell that passes InGrid, as a negative difference would wrap in the
    // unsigned cast. With 10 points on a 4 x 3 grid, o = 1, n = 2, one row down and three columns
    // in gives 12 * 12 + 4 + 3 = 151.
    return (o * pointCount + n) * CellCount() + static_cast<std::size_t>(y - gridOriginY) * static_cast<std::size_t>(gridWidth) +
           static_cast<std::size_t>(x - gridOriginX);
}

bool VnaSweepScanData::InGrid(std::int32_t x, std::int32_t y) const noexcept
{
    // The sums are formed in 64 bits because origin plus size may exceed the 32-bit range.
    return std::int64_t{x} >= gridOriginX && std::int64_t{x} < std::int64_t{gridOriginX} + gridWidth &&
           std::int64_t{y} >= gridOriginY && std::int64_t{y} < std::int64_t{gridOriginY} + gridHeight;
}

std::span<const float> VnaSweepScanData::Layer(const std::vector<float>& maps, std::size_t o, std::size_t n) const
{
    if (maps.empty())
        return {};
    std::size_t cells = CellCount();
    return std::span<const float>(maps).subspan((o * pointCount + n) * cells, cells);
}

std::unique_ptr<ISerializable> VnaSweepScanData::Clone() const
{
    auto copy = std::make_unique<VnaSweepScanData>();
    CopyStateTo(*copy);
    // Shared locking lets other readers go on but keeps AddSweep out, so the copied arrays match
    // the copied grid and point count.
    std::shared_lock lock(dataLock);
    copy->scanAreaMin = scanAreaMin;
    copy->scanAreaMax = scanAreaMax;
    copy->cellSize = cellSize;
    copy->gridOriginX = gridOriginX;
    copy->gridOriginY = gridOriginY;
    copy->gridWidth = gridWidth;
    copy->gridHeight = gridHeight;
    copy->initialised = initialised;
    copy->startFrequency = startFrequency;
    copy->frequencyStep = frequencyStep;
    copy->pointCount = pointCount;
    copy->lowestAmplitude = lowestAmplitude;
    copy->highestAmplitude = highestAmplitude;
    copy->peakAmplitudes = peakAmplitudes;
    copy->amplitudeMaps = amplitudeMaps;
    copy->phaseMaps = phaseMaps;
    copy->measuredFlags = measuredFlags;
    copy->areaSet = areaSet;
    copy->refused.store(refused.load());
    copy->empty.store(empty.load());
    return copy;
}

void VnaSweepScanData::SetVnaParameters(const VnaParameters* parameters)
{
    // The assignment destroys the previous object, so a pointer obtained earlier from
    // GetVnaParameters must not be used afterwards.
    vnaParameters = CloneAs<VnaParameters>(parameters);
}

void VnaSweepScanData::SetScannerParameters(const ScannerParameters* parameters)
{
    scannerParameters = CloneAs<ScannerParameters>(parameters);
}

void VnaSweepScanData::SetScanArea(const std::array<float, 3>& minimum, const std::array<float, 3>& maximum, float size)
{
    // Undefined floats would become undefined integers, and a grid that
    // runs backwards would become a negative map size.
    if (!(size > 0.0f) || !std::isfinite(size))
        throw Error("The scan area needs a cell size greater than zero");
    // The negated comparisons also refuse a NaN corner, for which a plain less-than would be
    // false.
    if (!(maximum[0] >= minimum[0]) || !(maximum[1] >= minimum[1]))
        throw Error("The scan area's maximum corner lies below its minimum corner");
    // The corners are moved inwards by a micrometre so that one lying on a cell border does not
    // claim the next cell. From 0 to 0.03 with cells of 0.0075 the indices run from 0 to 3, giving
    // a width of 4; without the shift the upper corner could fall into cell 4.
    auto x0 = CellCoordinate(std::floor((minimum[0] + 1e-6f) / size));
    auto y0 = CellCoordinate(std::floor((minimum[1] + 1e-6f) / size));
    auto x1 = CellCoordinate(std::floor((maximum[0] - 1e-6f) / size));
    auto y1 = CellCoordinate(std::floor((maximum[1] - 1e-6f) / size));
    if (!x0 || !y0 || !x1 || !y1)
        throw Error("The scan area is too large for its cell size");
    // A corner on a cell border adds no cell beyond it; an area narrower
    // than a cell may therefore have no cell at all.
    std::int64_t width = std::max<std::int64_t>(0, std::int64_t{*x1} - *x0 + 1);
    std::int64_t height = std::max<std::int64_t>(0, std::int64_t{*y1} - *y0 + 1);
    if (width > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<std::int32_t>::max())
        throw Error("The scan area is too large for its cell size");

    std::unique_lock lock(dataLock);
    scanAreaMin = minimum;
    scanAreaMax = maximum;
    cellSize = size;
    gridOriginX = *x0;
    gridOriginY = *y0;
    gridWidth = static_cast<std::int32_t>(width);
    gridHeight = static_cast<std::int32_t>(height);
    // Makes the next usable sweep size the maps again, and lets it bring other frequency settings.
    initialised = 0;
    areaSet = 1;
    refused.store(0);
    empty.store(1);
    amplitudeMaps.clear();
    phaseMaps.clear();
    measuredFlags.clear();
}

void VnaSweepScanData::AddSweep(const VnaCellSweep& s)
{
    {
        std::unique_lock lock(dataLock);
        auto refuse = [&] { refused.store(1); };
        const VnaMeasurement& m = s.sweep;
        // A point array shorter than its count is malformed as much as an
        // empty one.
        if (m.pointCount == 0 || m.points.size() < m.pointCount)
            return refuse();

        if (!initialised)
        {
            // The maps need 2 x N x W x H entries; a count no memory can hold
            // is refused before anything changes.
            std::size_t cells = CellCount();
            // Dividing the limit instead of multiplying the counts keeps the test itself from
            // overflowing; a grid without cells is left out to avoid dividing by zero.
            if (cells != 0 && m.pointCount > std::numeric_limits<std::size_t>::max() / 2 / cells)
                return refuse();
            // From here the settings bind all later sweeps until the scan area is set again, even
            // if this sweep is refused below for its orientation or position.
            initialised = 1;
            startFrequency = m.startFrequency;
            frequencyStep = m.stepFrequency;
            pointCount = m.pointCount;
            // Resizing sets only added elements to minus infinity, so peaks kept from an earlier
            // scan area go on counting.
            peakAmplitudes.resize(pointCount, -std::numeric_limits<float>::infinity());
            lowestAmplitude = std::numeric_limits<float>::infinity();
            highestAmplitude = -std::numeric_limits<float>::infinity();
            std::size_t total = 2 * pointCount * cells;
            amplitudeMaps.resize(total, std::numeric_limits<float>::quiet_NaN());
            phaseMaps.resize(total, std::numeric_limits<float>::quiet_NaN());
            measuredFlags.resize(total, 0);
        }

        // The frequencies must match exactly. The equal point count also keeps the loop below
        // within the sweep's points and the maps.
        if (!(startFrequency == m.startFrequency && frequencyStep == m.stepFrequency && pointCount == m.pointCount &&
              s.orientation != 0))
            return refuse();

        auto x = CellCoordinate(std::floor(s.position[0] / cellSize));
        auto y = CellCoordinate(std::floor(s.position[1] / cellSize));
        if (!x || !y || !InGrid(*x, *y))
            return refuse();

        // Sought once, at the first sweep that names its probe: the phases
        // are corrected as they are stored, so nothing else needs the table.
        if (s.cellId && !compensationSought)
        {
            // An id that is already set, such as one read from a stored scan, takes precedence
            // over the sweep's own key. The lookup counts as done even if it finds no table, so it
            // is not repeated for each sweep.
            if (compensationId.empty())
                compensationId = std::string(s.cellId->key);
            compensationTable = FindCompensation(compensationId);
            compensationSought = true;
        }

        // Any orientation other than 0 and 2 goes into the first half of the maps.
        const std::size_t o = s.orientation == 2 ? 1 : 0;
        for (std::size_t n = 0; n < pointCount; ++n)
        {
            std::complex<float> point = m.points[n];
            // A magnitude of 0.1 gives -20 dB, and a zero point gives minus infinity.
            float a = 20.0f * std::log10(std::hypot(point.real(), point.imag()));
            float p = static_cast<float>(std::atan2(static_cast<double>(point.imag()), static_cast<double>(point.real())) *
                                         180.0 / std::numbers::pi);
            // A sweep without a descriptor names no probe to correct for.
            if (compensationTable && s.cellId)
            {
                float correction = GetPhase(*compensationTable, s.cellId->index,
                                            startFrequency + static_cast<double>(n) * frequencyStep);
                // The sum can leave the range: a correction of 30 on a phase of 170 gives 200,
                // which is kept as -160.
                p = WrapPhase(correction + p);
            }
            // Measuring a cell again replaces its map values, but the peaks and the overall
            // extremes still remember the earlier ones.
            peakAmplitudes[n] = std::max(peakAmplitudes[n], a);
            std::size_t at = Index(o, n, *x, *y);
            amplitudeMaps[at] = a;
            phaseMaps[at] = p;
            // Must be set before the neighbours are filled, since FillEmptyCell takes only flagged
            // cells into account.
            measuredFlags[at] = 1;
            lowestAmplitude = std::min(lowestAmplitude, a);
            highestAmplitude = std::max(highestAmplitude, a);

            const std::int32_t neighbours[4][2] = {{*x + 1, *y}, {*x, *y + 1}, {*x - 1, *y}, {*x, *y - 1}};
            for (const auto& c : neighbours)
                if (InGrid(c[0], c[1]) && measuredFlags[Index(o, n, c[0], c[1])] == 0)
                    FillEmptyCell(o, n, c[0], c[1]);
        }
        empty.store(0);
    }
    sweepSignal();
}

// Estimates one cell from its directly adjacent measured cells, averaging the decibel values and
// combining phases around the circle. It relies on AddSweep holding the lock. The cell's flag
// stays 0, so each further measured neighbour refines the estimate and a sweep taken there
// replaces it.
void VnaSweepScanData::FillEmptyCell(std::size_t o, std::size_t n, std::int32_t x, std::int32_t y)
{
    static constexpr std::int32_t offsets[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    float sum = 0.0f;
    float phases[4];
    int k = 0;
    bool openOpposite = false;
    for (const auto& d : offsets)
    {
        std::int32_t nx = x + d[0];
        std::int32_t ny = y + d[1];
        if (!InGrid(nx, ny) || measuredFlags[Index(o, n, nx, ny)] != 1)
            continue;
        std::size_t at = Index(o, n, nx, ny);
        sum += amplitudeMaps[at];
        phases[k++] = phaseMaps[at];
        // Later neighbours overwrite this, but it is used only when there is exactly one.
        openOpposite = !InGrid(x - d[0], y - d[1]);
    }
    // A single neighbour is enough only at the grid's edge, where no cell lies on the opposite
    // side. In the leftmost column a measured cell to the right is copied; an inner cell waits for
    // a second neighbour.
    if (k == 0 || (k == 1 && !openOpposite))
        return;

    float phase;
    if (k == 1)
        phase = phases[0];
    else if (k == 2)
    {
        float d = std::fabs(phases[0] - phases[1]);
        float m = std::min(phases[0], phases[1]);
        // Takes the middle of the shorter arc: 10 and 50 give 30, while 170 and -170 differ by 340
        // and give -170 - 10 = -180, where a plain mean would give 0.
        phase = WrapPhase(d < 180.0f ? m + d / 2.0f : m - (360.0f - d) / 2.0f);
    }
    else
    {
        double sines = 0.0;
        double cosines = 0.0;
        for (int i = 0; i < k; ++i)
        {
            // Adding unit vectors avoids the jump at 180 degrees: 170, -170 and -170 give about
            // -176.6, where a plain mean would give about -56.7.
            double radians = phases[i] * std::numbers::pi / 180.0;
            sines += std::sin(radians);
            cosines += std::cos(radians);
        }
        phase = static_cast<float>(std::atan2(sines, cosines) * 180.0 / std::numbers::pi);
    }
    std::size_t at = Index(o, n, x, y);
    amplitudeMaps[at] = sum / static_cast<float>(k);
    phaseMaps[at] = phase;
}

std::string VnaSweepScanData::SerializeBinary() const
{
    std::string out;
    SerializeHeader(out);
    SerializeString(out, description, 50000);
    std::shared_lock lock(dataLock);
    // From here on the order must match DeserializeBinary, which reads the fields by position
    // alone.
    for (float v : scanAreaMin)
        SerializeValue(out, v);
    for (float v : scanAreaMax)
        SerializeValue(out, v);
    SerializeValue(out, cellSize);
    SerializeValue(out, gridOriginX);
    SerializeValue(out, gridOriginY);
    SerializeValue(out, gridWidth);
    SerializeValue(out, gridHeight);
    SerializeValue(out, initialised);
    SerializeValue(out, startFrequency);
    SerializeValue(out, frequencyStep);
    SerializeValue(out, pointCount);
    SerializeValue(out, lowestAmplitude);
    SerializeValue(out, highestAmplitude);
    WriteArray(out, peakAmplitudes);
    WriteArray(out, amplitudeMaps);
    WriteArray(out, phaseMaps);
    WriteArray(out, measuredFlags);
    SerializeValue(out, areaSet);
    SerializeValue(out, refused.load());
    SerializeValue(out, empty.load());
    SerializeString(out, compensationId);
    return out;
}

void VnaSweepScanData::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    DeserializeHeader(view, HeaderForm::WithIdentity);
    description = ViewDeserializeString(view);

    std::unique_lock lock(dataLock);
    for (float& v : scanAreaMin)
        v = view.Read<float>();
    for (float& v : scanAreaMax)
        v = view.Read<float>();
    cellSize = view.Read<float>();
    gridOriginX = view.Read<std::int32_t>();
    gridOriginY = view.Read<std::int32_t>();
    gridWidth = view.Read<std::int32_t>();
    gridHeight = view.Read<std::int32_t>();
    initialised = view.Read<std::uint8_t>();
    startFrequency = view.Read<double>();
    frequencyStep = view.Read<double>();
    pointCount = view.Read<std::uint64_t>();
    lowestAmplitude = view.Read<float>();
    highestAmplitude = view.Read<float>();
    ReadArray(view, peakAmplitudes);
    ReadArray(view, amplitudeMaps);
    ReadArray(view, phaseMaps);
    ReadArray(view, measuredFlags);
    areaSet = view.Read<std::uint8_t>();
    refused.store(view.Read<std::uint8_t>());
    empty.store(view.Read<std::uint8_t>());
    compensationId = ViewDeserializeString(view);

    // Views and exports index the maps by the grid and the point count, so
    // arrays that disagree with them would be read past their ends.
    bool gridValid = gridWidth >= 0 && gridHeight >= 0 &&
                     std::int64_t{gridOriginX} + gridWidth <= std::numeric_limits<std::int32_t>::max() &&
                     std::int64_t{gridOriginY} + gridHeight <= std::numeric_limits<std::int32_t>::max();
    std::size_t mapSize = amplitudeMaps.size();
    bool mapsValid = phaseMaps.size() == mapSize && measuredFlags.size() == mapSize;
    if (gridValid && mapsValid && mapSize != 0)
    {
        std::size_t cells = CellCount();
        // The division comes first so that a huge stored point count cannot overflow the product.
        // A 4 x 3 grid with 10 points needs exactly 2 * 10 * 12 = 240 entries.
        mapsValid = cells != 0 && pointCount <= mapSize / 2 / cells && mapSize == 2 * pointCount * cells;
    }
    // Before the first sweep the sizes may differ: a new object has a point count of 1 and no
    // peaks.
    bool peaksValid = !initialised || peakAmplitudes.size() == pointCount;
    if (!gridValid || !mapsValid || !peaksValid)
        ThrowDeserializationError();

    // Stored phases were corrected when they were measured: a scan read back
    // asks for its table only if it is given sweeps again.
    compensationTable = nullptr;
    // Makes the next sweep with a cell descriptor look the table up by the id just read.
    compensationSought = false;
}

static const TypeRegistrar<VnaSweepScanData> registerVnaSweepScanData;

} // namespace qel
