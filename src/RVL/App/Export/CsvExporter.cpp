/*
 * Turns one stored scan into CSV text and sends it to a file through a memory buffer. Export
 * checks the options, lets WriteMetadata write the optional header block, has WriteTable pick a
 * table from the data's dynamic type, and then flushes. Lines collect in m_buffer, and FlushIfFull
 * runs after each complete one, so a large table reaches the file in pieces. Amplitudes of the
 * spectral, spatial and combined tables pass through AdjustAmplitude, while the VNA maps are
 * written as stored. m_compensate is settled once in the constructor and drives both the
 * correction and the ON/OFF line, so the two cannot disagree.
 */
#include "RVL/App/Export/CsvExporter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fmt/chrono.h>

#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/File.h"

namespace qel {

namespace {

// Flushed once less than this is left: no line of a table comes near it.
constexpr std::size_t FlushReserve = 4096;

// The two modes that change which records are written: interleaved keeps only records with a
// non-zero powerCombined, highest keeps the strongest record of each cell in a spatial table.
// Other values filter nothing.
constexpr std::uint8_t OrthogonalInterleaved = 2;
constexpr std::uint8_t OrthogonalHighest = 3;

// Divided rather than multiplied by 0.000001: the quotient is the double
// nearest the frequency in MHz, so 433.92 MHz is written as 433.92.
double ToMegahertz(double hz)
{
    return hz / 1e6;
}

// Only spatial and combined data carry an orthogonal mode; other kinds report 0, which matches
// neither constant above, so they get no "Interleaved" line.
std::uint8_t OrthogonalModeOf(const IScanData& data)
{
    if (const auto* spatial = dynamic_cast<const SpatialScanData*>(&data))
        return spatial->GetOrthogonalMode();
    if (const auto* combined = dynamic_cast<const CombinedScanData*>(&data))
        return combined->GetOrthogonalMode();
    return 0;
}

// Works on the record lists of both spatial and combined data. Null entries are skipped, and the
// search stops at the first power sum. It takes no lock, so the caller must hold the data's.
template <class Records>
bool HasPowerSum(const Records& records)
{
    for (const auto& record : records)
        if (record && record->powerCombined != 0)
            return true;
    return false;
}

// A line break inside a value would end the metadata block for a reader.
std::string OneLine(std::string_view value)
{
    // Each break character becomes one space, so the length stays the same: "A\r\nB" turns into
    // "A", two spaces, "B".
    std::string text(value);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

// The file is kept by reference and must outlive the exporter, because the destructor may still
// write to it.
CsvExporter::CsvExporter(File& file, CsvExportOptions options) : m_file(file), m_options(std::move(options))
{
    // Reads m_options, since the parameter has already been moved from. Correction needs all
    // three: a table, the user's request, and no mark that compensation is unavailable.
    m_compensate = m_options.compensation != nullptr && m_options.compensationChecked &&
                   !m_options.compensationUnavailable;
}

CsvExporter::~CsvExporter()
{
    // Destructors are noexcept by default, so an exception from the write leaving here would
    // terminate the program.
    try
    {
        Flush();
    }
    catch (const std::exception& error)
    {
        LogError(fmt::format("CSV export: {}", error.what()));
    }
}

CsvExportOutcome CsvExporter::Export(const IScanData& data)
{
    // Amplitudes asked for compensated but without a table to do it would
    // pass for corrected ones; a sweep's phases are corrected as stored.
    if (m_options.compensationChecked && !m_options.compensationUnavailable && m_options.compensation == nullptr &&
        dynamic_cast<const VnaSweepScanData*>(&data) == nullptr)
        throw Error("Compensation was asked for without a probe compensation table: nothing was exported.");
    // The metadata must go into the buffer first, as its closing blank line is what separates it
    // from the table header.
    if (m_options.metadata)
        WriteMetadata(data);
    const CsvExportOutcome outcome = WriteTable(data);
    // Flushing here lets a failed write reach the caller as an exception; left to the destructor
    // it would only be logged.
    Flush();
    return outcome;
}

void CsvExporter::Flush()
{
    if (m_buffer.size() == 0)
        return;
    const std::string_view bytes(m_buffer.data(), m_buffer.size());
    // clear() only resets the size and keeps the memory, so the view stays valid for the write.
    // Clearing first also means that after a throwing write the destructor finds an empty buffer
    // and does not send the same bytes again.
    m_buffer.clear();
    m_file.Write(bytes);
}

void CsvExporter::FlushIfFull()
{
    // With the 64 KiB buffer this flushes once more than 61440 bytes are used. A longer line would
    // not be lost, since the fmt buffer grows, but it would move to the heap.
    if (m_buffer.capacity() - m_buffer.size() < FlushReserve)
        Flush();
}

// The check for a full buffer comes after the newline, so automatic flushes fall on line
// boundaries.
template <class... Args>
void CsvExporter::Line(fmt::format_string<Args...> format, Args&&... args)
{
    fmt::format_to(std::back_inserter(m_buffer), format, std::forward<Args>(args)...);
    m_buffer.push_back('\n');
    FlushIfFull();
}

void CsvExporter::MetadataLine(std::string_view key, std::string_view value)
{
    Line("{}: {}", key, OneLine(value));
}

std::string_view CsvExporter::UnitName() const
{
    switch (m_options.unitIndex)
    {
    case CsvExportOptions::UnitDbm:
        return "dBm";
    case CsvExportOptions::UnitDbuv:
        return "dBuV";
    default:
        throw std::runtime_error("Unknown amplitude unit selected.");
    }
}

// Takes dBm and adds the probe correction before the unit offset. Without compensation, -30 dBm
// stays -30 in dBm and becomes 76.9897 in dBuV.
float CsvExporter::AdjustAmplitude(float dbm, double frequencyHz, std::int32_t probeIndex) const
{
    float value = dbm;
    // A bin no measurement set carries probe -1: it has no probe to correct
    // for, so it is written as measured. A probe the table has no row for
    // ends the export: values written uncompensated under "Compensation: ON"
    // would pass for corrected ones.
    if (m_compensate && probeIndex >= 0)
    {
        // Valid probes run from 0 to rows - 1, so with 4 rows probe 4 is refused. The message
        // subtracts in a signed type so that an empty table shows -1 as its upper bound instead of
        // a wrapped, huge number.
        const std::size_t rows = m_options.compensation->amplitudeValues.size();
        if (static_cast<std::size_t>(probeIndex) >= rows)
            throw Error(fmt::format("Bad probe index when fetching from compensation ({}, expected 0-{})",
                                    probeIndex, static_cast<long long>(rows) - 1));
        value += GetAmplitude(*m_options.compensation, probeIndex, frequencyHz);
    }
    switch (m_options.unitIndex)
    {
    case CsvExportOptions::UnitDbm:
        return value;
    case CsvExportOptions::UnitDbuv:
        return value + DbuvOffset;
    default:
        throw std::runtime_error("Unknown amplitude unit selected.");
    }
}

// Rounds down rather than towards zero, so cells keep the same width on both sides of the origin:
// with a cell size of 0.5, y = -0.2 gives row -1 and y = 0.2 gives row 0. The cell size must be
// non-zero and in the same length unit as the positions.
std::int32_t CsvExporter::Row(float y) const
{
    return static_cast<std::int32_t>(std::floor(y / m_options.cellSize));
}

std::int32_t CsvExporter::Column(float x) const
{
    return static_cast<std::int32_t>(std::floor(x / m_options.cellSize));
}

// Takes no data lock itself; it reads the scan through its getters. Free text goes through
// MetadataLine, which removes line breaks, while numbers and fixed words use Line directly.
void CsvExporter::WriteMetadata(const IScanData& data)
{
    if (m_options.nodeName)
    {
        MetadataLine("NodeName", *m_options.nodeName);
        MetadataLine("NodeType", m_options.nodeType);
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(data.GetTime());
    Line("Date: {:%Y-%m-%d, %H:%M:%S}", fmt::localtime(seconds));
    MetadataLine("User", data.GetUserName());
    Line("FrequencyUnit: MHz");

    const std::uint8_t mode = OrthogonalModeOf(data);
    if (mode == OrthogonalInterleaved)
        Line("Interleaved: Orthogonal");
    else if (mode == OrthogonalHighest)
        Line("Interleaved: Highest");

    const auto* analyzerData = dynamic_cast<const SAScanData*>(&data);
    const auto* vna = dynamic_cast<const VnaSweepScanData*>(&data);
    if (analyzerData != nullptr)
    {
        // The analyzer parameters may be absent; the two frequency lines are then left out and the
        // rest of the block is still written.
        if (const AnalyzerParameters* parameters = analyzerData->GetAnalyzerParameters())
        {
            Line("FrequencyStart: {}", ToMegahertz(parameters->GetStart()));
            Line("FrequencyStop: {}", ToMegahertz(parameters->GetStop()));
        }
    }
    else if (vna != nullptr)
    {
        if (const VnaParameters* parameters = vna->GetVnaParameters())
        {
            // Start and stop are optional one by one, so a sweep may show either line without the
            // other.
            if (const auto start = parameters->GetStartFrequency())
                Line("FrequencyStart: {}", ToMegahertz(*start));
            if (const auto stop = parameters->GetStopFrequency())
                Line("FrequencyStop: {}", ToMegahertz(*stop));
        }
    }
    if (analyzerData != nullptr || vna != nullptr)
    {
        MetadataLine("Scanner", data.GetScannerDescription());
        MetadataLine("Analyzer", data.GetAnalyzerDescription());
    }
    Line("AmplitudeUnits: {}", UnitName());
    if (vna != nullptr)
        Line("PhaseUnits: Degrees");
    else
        Line("Compensation: {}", m_compensate ? "ON" : "OFF");
    // The empty line ends the metadata block; what follows is the table header.
    Line("");
}

// The first matching cast decides the table. A kind added here must also be added to CanExport,
// which tests the same four types, or callers will be told it cannot be exported.
CsvExportOutcome CsvExporter::WriteTable(const IScanData& data)
{
    if (const auto* spectral = dynamic_cast<const SpectralScanData*>(&data))
    {
        WriteSpectral(*spectral);
        return CsvExportOutcome::Written;
    }
    if (const auto* spatial = dynamic_cast<const SpatialScanData*>(&data))
        return WriteSpatial(*spatial);
    if (const auto* combined = dynamic_cast<const CombinedScanData*>(&data))
        return WriteCombined(*combined);
    if (const auto* vna = dynamic_cast<const VnaSweepScanData*>(&data))
    {
        WriteVna(*vna);
        return CsvExportOutcome::Written;
    }
    throw std::runtime_error("This kind of scan data cannot be exported as CSV.");
}

void CsvExporter::WriteSpectral(const SpectralScanData& data)
{
    std::shared_lock lock(data.dataLock);
    Line("frequency,amplitude");
    // Takes the smaller of the declared and the stored count, so a spectrum shorter than
    // pointCount is not read past its end.
    const std::size_t count = std::min<std::size_t>(data.pointCount, data.spectrum.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        // Computed from the index rather than by repeated addition, so rounding errors do not
        // build up along the sweep. The value stays in Hz for the compensation lookup and is only
        // converted to MHz for printing.
        const double hz = data.startFrequency + static_cast<double>(i) * data.frequencyStep;
        // Bins beyond the end of probeIndices count as having no probe, and -1 makes
        // AdjustAmplitude skip the correction.
        const std::int32_t probe = i < data.probeIndices.size() ? data.probeIndices[i] : -1;
        Line("{},{}", ToMegahertz(hz), AdjustAmplitude(data.spectrum[i], hz, probe));
    }
}

void CsvExporter::WriteSpatialRecord(const SpatialScanMeasurement& record)
{
    // position[1] gives the row and position[0] the column. Heights are stored in metres and
    // written in millimetres, so 0.005 becomes 5.
    Line("{},{},{},{},{}", Row(record.position[1]), Column(record.position[0]), record.position[2] * 1000.0f,
         ToMegahertz(record.frequency), AdjustAmplitude(record.amplitude, record.frequency, record.probeIndex));
}

CsvExportOutcome CsvExporter::WriteSpatial(const SpatialScanData& data)
{
    // Held until the table is done, file writes included. The raw pointers from
    // MergeHighestPerCell depend on it, because they point at records owned by data.records.
    std::shared_lock lock(data.dataLock);
    const std::uint8_t mode = data.orthogonalMode;
    // Checked before the header line, so that the outcome really means that no part of the table
    // was written.
    if (mode == OrthogonalInterleaved && !HasPowerSum(data.records))
        return CsvExportOutcome::NoPowerSumRecords;
    Line("row,column,height_mm,frequency,amplitude");
    if (mode == OrthogonalHighest)
    {
        for (const SpatialScanMeasurement* record : MergeHighestPerCell(data.records, m_options.cellSize))
            WriteSpatialRecord(*record);
        return CsvExportOutcome::Written;
    }
    for (const auto& record : data.records)
    {
        if (!record || (mode == OrthogonalInterleaved && record->powerCombined == 0))
            continue;
        WriteSpatialRecord(*record);
    }
    return CsvExportOutcome::Written;
}

// Each record expands into one line per amplitude, all sharing its cell, height and probe. 200
// records of 1001 amplitudes give 200200 lines plus the header. Only the interleaved mode filters
// records here; cells are not merged.
CsvExportOutcome CsvExporter::WriteCombined(const CombinedScanData& data)
{
    std::shared_lock lock(data.dataLock);
    const bool powerSumOnly = data.orthogonalMode == OrthogonalInterleaved;
    if (powerSumOnly && !HasPowerSum(data.records))
        return CsvExportOutcome::NoPowerSumRecords;
    Line("row,column,height_mm,frequency,amplitude");
    for (const auto& record : data.records)
    {
        if (!record || (powerSumOnly && record->powerCombined == 0))
            continue;
        const std::int32_t row = Row(record->position[1]);
        const std::int32_t column = Column(record->position[0]);
        const float height = record->position[2] * 1000.0f;
        const std::size_t count = record->amplitudes.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            const double hz = record->startFrequency + static_cast<double>(i) * record->frequencyStep;
            Line("{},{},{},{},{}", row, column, height, ToMegahertz(hz),
                 AdjustAmplitude(record->amplitudes[i], hz, record->probeIndex));
        }
    }
    return CsvExportOutcome::Written;
}

void CsvExporter::WriteVna(const VnaSweepScanData& data)
{
    std::shared_lock lock(data.dataLock);
    Line("frequency,row,column,hx_amplitude,hy_amplitude,hx_phase,hy_phase");
    // Negative grid sizes are turned into 0 before the cast; as unsigned values they would become
    // enormous loop bounds.
    const std::size_t width = data.gridWidth > 0 ? static_cast<std::size_t>(data.gridWidth) : 0;
    const std::size_t height = data.gridHeight > 0 ? static_cast<std::size_t>(data.gridHeight) : 0;
    const std::size_t cells = width * height;
    if (cells == 0)
        return;
    // Maps shorter than the grid says (never measured) count as all NaN.
    const std::size_t needed = 2 * data.pointCount * cells;
    // Each map store must hold an Hx and an Hy value for every cell at every point: 3 points on a
    // 4 by 2 grid need 48 floats. Amplitudes and phases are judged separately, so a sweep with
    // only one of them still exports that one.
    const bool amplitudes = data.amplitudeMaps.size() >= needed;
    const bool phases = data.phaseMaps.size() >= needed;
    for (std::uint64_t k = 0; k < data.pointCount; ++k)
    {
        // The order must follow the last four columns of the header: Hx and Hy amplitude, then Hx
        // and Hy phase.
        const std::array<std::span<const float>, 4> maps{
            amplitudes ? data.GetHxAmplitudeMap(k) : std::span<const float>{},
            amplitudes ? data.GetHyAmplitudeMap(k) : std::span<const float>{},
            phases ? data.GetHxPhaseMap(k) : std::span<const float>{},
            phases ? data.GetHyPhaseMap(k) : std::span<const float>{}};
        // An empty map reads as NaN for each cell, which lets the loop below treat missing maps
        // and unmeasured cells alike.
        const auto value = [&](std::size_t map, std::size_t cell) {
            return maps[map].empty() ? std::numeric_limits<float>::quiet_NaN() : maps[map][cell];
        };
        const double megahertz = ToMegahertz(data.startFrequency + static_cast<double>(k) * data.frequencyStep);
        for (std::size_t y = 0; y < height; ++y)
        {
            for (std::size_t x = 0; x < width; ++x)
            {
                // The maps are stored row by row. The grid origin is added only to the printed row
                // and column, never to this index.
                const std::size_t cell = y * width + x;
                const std::array<float, 4> values{value(0, cell), value(1, cell), value(2, cell), value(3, cell)};
                // Cells without any value get no line, so the table lists measured cells rather
                // than the full grid.
                if (std::all_of(values.begin(), values.end(), [](float v) { return std::isnan(v); }))
                    continue;
                // Written piecewise instead of through Line, since a field may be empty, so the
                // newline and the flush check follow by hand.
                auto out = fmt::format_to(std::back_inserter(m_buffer), "{},{},{}", megahertz,
                                          data.gridOriginY + static_cast<std::int32_t>(y),
                                          data.gridOriginX + static_cast<std::int32_t>(x));
                for (const float v : values)
                {
                    *out++ = ',';
                    // A NaN leaves its field empty but keeps the comma, so the columns stay
                    // aligned. Only Hx measured gives, for example, "433.92,5,7,-40.5,,12,".
                    if (!std::isnan(v))
                        out = fmt::format_to(out, "{}", v);
                }
                m_buffer.push_back('\n');
                FlushIfFull();
            }
        }
    }
}

bool CsvExporter::CanExport(const IScanData& data)
{
    return dynamic_cast<const SpectralScanData*>(&data) != nullptr ||
           dynamic_cast<const SpatialScanData*>(&data) != nullptr ||
           dynamic_cast<const CombinedScanData*>(&data) != nullptr ||
           dynamic_cast<const VnaSweepScanData*>(&data) != nullptr;
}

bool CsvExporter::IsInterleavedOrthogonal(const IScanData& data)
{
    return OrthogonalModeOf(data) == OrthogonalInterleaved;
}

// Starts at 1 for the header and applies the same filter as WriteCombined when powerSumOnly
// matches the data's mode. Takes the reader lock itself, so call it without holding the data's
// lock.
std::uint64_t CsvExporter::CountRows(const CombinedScanData& data, bool powerSumOnly)
{
    std::shared_lock lock(data.dataLock);
    std::uint64_t rows = 1;
    for (const auto& record : data.records)
        if (record && (!powerSumOnly || record->powerCombined != 0))
            rows += record->amplitudes.size();
    return rows;
}

// Records are counted before any merging, so in the highest mode, where several may share a cell,
// the result is an upper bound.
std::uint64_t CsvExporter::CountRows(const SpatialScanData& data, bool powerSumOnly)
{
    std::shared_lock lock(data.dataLock);
    std::uint64_t rows = 1;
    for (const auto& record : data.records)
        if (record && (!powerSumOnly || record->powerCombined != 0))
            ++rows;
    return rows;
}

// The longer time estimate starts above ten million rows; exactly 10,000,000 still gets the
// shorter one.
std::string CsvExporter::DescribeLargeExport(std::uint64_t rows)
{
    return fmt::format("This export will contain approximately {} rows.\n\nMicrosoft Excel can display a maximum of {} "
                       "rows in one worksheet. The complete CSV can still be exported, but Excel may not display all "
                       "rows.\n\n{}\n\nContinue with export?",
                       GroupDigits(rows), GroupDigits(SpreadsheetRowLimit),
                       rows > 10000000 ? "This export may take several minutes."
                                       : "This export may take up to a minute.");
}

// The returned pointers do not own their records and are valid only while the list keeps them.
// Strength is compared on the stored amplitude, before any probe correction.
std::vector<const SpatialScanMeasurement*>
CsvExporter::MergeHighestPerCell(const std::vector<std::shared_ptr<SpatialScanMeasurement>>& records, float cellSize)
{
    std::vector<const SpatialScanMeasurement*> cells;
    std::unordered_map<std::uint64_t, std::size_t> slotOfCell;
    slotOfCell.reserve(records.size());
    for (const auto& record : records)
    {
        if (!record)
            continue;
        // Must round exactly as Row and Column do; otherwise two merged records could be printed
        // with the same cell.
        const auto column = static_cast<std::int32_t>(std::floor(record->position[0] / cellSize));
        const auto row = static_cast<std::int32_t>(std::floor(record->position[1] / cellSize));
        // Column in the upper half, row in the lower. The cast to 32 bits unsigned keeps a
        // negative row from spreading its sign over the column: column 1, row -1 gives
        // 0x00000001FFFFFFFF.
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(column)} << 32) |
                                  std::uint64_t{static_cast<std::uint32_t>(row)};
        // The value offered is the index the record would get if its cell is new. For a known cell
        // try_emplace changes nothing and returns the existing slot, so a stronger record replaces
        // the old one in place and the order is kept.
        const auto [slot, added] = slotOfCell.try_emplace(key, cells.size());
        if (added)
            cells.push_back(record.get());
        else if (record->amplitude > cells[slot->second]->amplitude)
            cells[slot->second] = record.get();
    }
    return cells;
}

std::string GroupDigits(std::uint64_t value)
{
    const std::string digits = fmt::format("{}", value);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        // A comma goes before each digit that has a multiple of three digits left, itself
        // included: in 1048576 that is at i = 1 and i = 4. The test i > 0 prevents a leading comma
        // in numbers such as 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

} // namespace qel
