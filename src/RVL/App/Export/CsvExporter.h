#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "RVL/App/Export/CsvExportOptions.h"

namespace qel {

class File;
class IScanData;
class SpectralScanData;
class SpatialScanData;
class CombinedScanData;
class VnaSweepScanData;
struct SpatialScanMeasurement;

enum class CsvExportOutcome
{
    Written,
    // Interleaved orthogonal data without a single power-sum record: the
    // file holds the metadata block only.
    NoPowerSumRecords,
};

// Writes one stored scan as CSV: an optional metadata block, then the table
// of its kind. Lines are formatted into a fixed buffer that goes to the file
// whenever it fills, so exports of tens of millions of lines never hold more
// than the buffer in memory. Each table is written under the scan data's
// reader lock.
class CsvExporter
{
public:
    // Spreadsheets show this many rows of a worksheet; larger exports ask
    // first.
    static constexpr std::uint64_t SpreadsheetRowLimit = 1048576;
    // 90 + 10 log10(50), the dBm to dBuV offset at 50 ohms, as a float.
    static constexpr float DbuvOffset = 106.9897f;

    CsvExporter(File& file, CsvExportOptions options);
    // Flushes what is still buffered; a failing write is then only logged,
    // so call Flush to see it.
    ~CsvExporter();
    CsvExporter(const CsvExporter&) = delete;
    CsvExporter& operator=(const CsvExporter&) = delete;

    // Metadata block (when asked for) and table, then flush. Throws Error,
    // writing nothing, when compensation is asked for without a table.
    CsvExportOutcome Export(const IScanData& data);
    void WriteMetadata(const IScanData& data);
    CsvExportOutcome WriteTable(const IScanData& data);
    void Flush();

    // Compensation (when it applies to the probe), then the unit. Throws
    // std::runtime_error for an unknown unit and Error for a probe the
    // compensation table has no row for.
    float AdjustAmplitude(float dbm, double frequencyHz, std::int32_t probeIndex) const;

    // The kinds of scan data that have a table.
    static bool CanExport(const IScanData& data);
    // Spatial or combined data measured in interleaved orthogonal passes:
    // only their power-sum records are exported.
    static bool IsInterleavedOrthogonal(const IScanData& data);
    // Lines a combined export writes (header included), respectively a
    // spatial one; taken under the data's reader lock.
    static std::uint64_t CountRows(const CombinedScanData& data, bool powerSumOnly);
    static std::uint64_t CountRows(const SpatialScanData& data, bool powerSumOnly);
    // The question before a combined export beyond the spreadsheet limit.
    static std::string DescribeLargeExport(std::uint64_t rows);
    // One record per cell, the strongest (the first of equals), in the
    // order the cells first occur. The caller holds the data's lock.
    static std::vector<const SpatialScanMeasurement*>
    MergeHighestPerCell(const std::vector<std::shared_ptr<SpatialScanMeasurement>>& records, float cellSize);

private:
    template <class... Args>
    void Line(fmt::format_string<Args...> format, Args&&... args);
    void MetadataLine(std::string_view key, std::string_view value);
    void FlushIfFull();

    std::int32_t Row(float y) const;
    std::int32_t Column(float x) const;
    std::string_view UnitName() const;

    void WriteSpectral(const SpectralScanData& data);
    CsvExportOutcome WriteSpatial(const SpatialScanData& data);
    void WriteSpatialRecord(const SpatialScanMeasurement& record);
    CsvExportOutcome WriteCombined(const CombinedScanData& data);
    void WriteVna(const VnaSweepScanData& data);

    File& m_file;
    CsvExportOptions m_options;
    bool m_compensate = false;
    fmt::basic_memory_buffer<char, 64 * 1024> m_buffer;
};

// Digits in groups of three with commas (1,048,576), the same under every
// locale.
std::string GroupDigits(std::uint64_t value);

} // namespace qel
