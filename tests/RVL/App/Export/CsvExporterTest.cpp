/*
 * Exports the four kinds of scan data to CSV files in a temporary directory and compares the text
 * that was written, down to line ends and number formats. Small builders make the records, and the
 * fixture's Export carries most tests: it opens a file, runs a CsvExporter over the data, closes
 * the file and reads it back. Tests that expect an exception drive the exporter themselves, so
 * that they can also look at what reached the file before it was thrown. The row counts and the
 * question put before large exports are checked by direct calls, without a file.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ProbeCompensation.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/App/Export/CsvExporter.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Filesystem/File.h"
#include "support/TempDir.h"

namespace qel {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Opened in binary so that line ends arrive as they were written, without translation on platforms
// that have one. A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text that is not empty has to end in a newline, as the exports passed here do. That last newline
// opens no further line: "a\nb\n" gives two entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Position is in metres and frequency in Hz, while the export writes height in millimetres and
// frequency in MHz. A probe of -1 means that none is known, so no compensation applies to the
// record.
std::shared_ptr<SpatialScanMeasurement> Cell(float x, float y, float z, double hz, float dbm, std::uint8_t powerSum = 0,
                                             std::int32_t probe = -1)
{
    auto record = std::make_shared<SpatialScanMeasurement>();
    record->position = {x, y, z};
    record->frequency = hz;
    record->amplitude = dbm;
    record->powerCombined = powerSum;
    record->probeIndex = probe;
    return record;
}

std::shared_ptr<FullScanMeasurement> Spectrum(float x, float y, std::vector<float> amplitudes, double start = 100e6,
                                              double step = 1e6, std::uint8_t powerSum = 0)
{
    auto record = std::make_shared<FullScanMeasurement>();
    record->position = {x, y, 0.001f};
    record->startFrequency = start;
    record->frequencyStep = step;
    // Counted before the move below, which leaves the parameter in an unspecified state. The
    // height of 0.001 m set above is the 1 in the height_mm column of the expected rows.
    record->pointCount = amplitudes.size();
    record->amplitudes = std::move(amplitudes);
    record->powerCombined = powerSum;
    return record;
}

// A table with one probe (1 dB at 100 MHz, 3 dB at 300 MHz) of id "Probes".
ProbeCompensation MakeTable()
{
    ProbeCompensation table;
    table.compensationId = "Probes";
    table.amplitudeFrequencies = {100e6, 300e6};
    // The outer list has one entry per probe and the inner one a value per frequency, so its sizes
    // have to agree with probeCount and amplitudeFrequencies.
    table.amplitudeValues = {{1.0f, 3.0f}};
    table.probeCount = 1;
    return table;
}

class CsvExporterTest : public ::testing::Test
{
protected:
    // Exports into a fresh file and returns its text.
    std::string Export(const IScanData& data, const CsvExportOptions& options,
                       CsvExportOutcome expected = CsvExportOutcome::Written)
    {
        const std::string path = dir / "export.csv";
        {
            // The inner scope ends before the text is read, which destroys the exporter first and
            // then the file it refers to, so that buffered output is on disk by then.
            File file(path, FileMode::Write);
            CsvExporter exporter(file, options);
            EXPECT_EQ(exporter.Export(data), expected);
        }
        return ReadText(path);
    }

    static void Stamp(IScanData& data)
    {
        // The time is counted in ticks of 100 ns since 1970, hence the factor of ten million. The
        // seconds are widened to 64 bits first, because the product of about 1.7e16 does not fit
        // in 32.
        data.creationTime = std::int64_t{1709647629} * 10000000; // 2024-03-05 14:07:09 UTC
        data.SetUserName("tester");
    }

    test::TempDir dir;
    test::ScopedEnv zone{"TZ", "UTC"};
    // The members are constructed before SetUp runs, so tzset reads the environment with zone
    // already in place. The expected Date lines depend on it.
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }
};

TEST_F(CsvExporterTest, SpatialRecordsBecomeRowsWithoutMetadataWhenNotAsked)
{
    SpatialScanData data;
    // Rows come from y and columns from x, rounded down to cells of 7.5 mm. The extra millimetre
    // keeps the first record off a cell edge; in the last one 0.0149 / 0.0075 is about 1.99 and
    // still gives column 1, where rounding to nearest would give 2.
    data.records = {Cell(7 * 0.0075f + 0.001f, 3 * 0.0075f + 0.001f, 0.0025f, 433.92e6, -41.25f),
                    nullptr, // an empty slot is skipped
                    Cell(0.0149f, 0.0301f, 0.0f, 1e6, -50.0f)};
    EXPECT_EQ(Export(data, {}), "row,column,height_mm,frequency,amplitude\n"
                                "3,7,2.5,433.92,-41.25\n"
                                "4,1,0,1,-50\n");
}

TEST_F(CsvExporterTest, GoldenFilesOfTheFourKindsWithMetadata)
{
    CsvExportOptions options;
    options.metadata = true;
    options.nodeName = "Board A";
    options.nodeType = "Spatial Node";

    SpatialScanData spatial;
    Stamp(spatial);
    // The temporary owner frees the parameters at the end of this statement, so the pointer is
    // valid for the duration of the call only.
    spatial.SetAnalyzerParameters(std::make_unique<NullAnalyzerParameters>().get());
    SetFieldText(spatial.scannerIdentity.model, "Grid");
    SetFieldText(spatial.scannerIdentity.serial, "7");
    SetFieldText(spatial.scannerIdentity.manufacturer, "QEL");
    spatial.records = {Cell(0.0f, 0.0f, 0.001f, 433.92e6, -41.25f)};
    // Taken from the data instead of being spelled out, so the expected text follows the
    // analyzer's own wording and pins only where it stands.
    const std::string analyzer = spatial.GetAnalyzerDescription();
    EXPECT_EQ(Export(spatial, options), "NodeName: Board A\n"
                                        "NodeType: Spatial Node\n"
                                        "Date: 2024-03-05, 14:07:09\n"
                                        "User: tester\n"
                                        "FrequencyUnit: MHz\n"
                                        "FrequencyStart: 10\n"
                                        "FrequencyStop: 110\n"
                                        "Scanner: Grid (7) - QEL\n"
                                        "Analyzer: " + analyzer + "\n"
                                        "AmplitudeUnits: dBm\n"
                                        "Compensation: OFF\n"
                                        "\n"
                                        "row,column,height_mm,frequency,amplitude\n"
                                        "0,0,1,433.92,-41.25\n");

    // Without a name the NodeType line goes as well, although nodeType is still set: the next
    // expected text starts at Date. The frequency start and stop lines are gone too, as this data
    // has no analyzer parameters.
    options.nodeName.reset();
    options.unitIndex = CsvExportOptions::UnitDbuv;
    // Bins without a probe are written as measured under the table.
    const ProbeCompensation table = MakeTable();
    options.compensation = &table;
    options.compensationChecked = true;
    SpectralScanData spectral;
    Stamp(spectral);
    spectral.startFrequency = 1e6;
    spectral.frequencyStep = 0.5e6;
    spectral.pointCount = 2;
    spectral.spectrum = {-60.0f, -70.0f};
    spectral.probeIndices = {-1, -1};
    // Into 50 ohms, dBuV is dBm + 106.9897, so -60 becomes 46.9897 and -70 becomes 36.9897. Both
    // bins have probe -1, so the table adds nothing even though the header says ON.
    EXPECT_EQ(Export(spectral, options), "Date: 2024-03-05, 14:07:09\n"
                                         "User: tester\n"
                                         "FrequencyUnit: MHz\n"
                                         "Scanner:  () - \n"
                                         "Analyzer:  () - \n"
                                         "AmplitudeUnits: dBuV\n"
                                         "Compensation: ON\n"
                                         "\n"
                                         "frequency,amplitude\n"
                                         "1,46.9897\n"
                                         "1.5,36.9897\n");

    options.unitIndex = CsvExportOptions::UnitDbm;
    options.compensationChecked = false;
    CombinedScanData combined;
    Stamp(combined);
    combined.orthogonalMode = 3;
    combined.records = {Spectrum(0.0f, 0.0075f, {-1.5f, -2.0f})};
    const std::string combinedText = Export(combined, options);
    // The Interleaved line appears for orthogonal mode 3 and has its place between the unit and
    // the scanner, which a search for the three together pins.
    EXPECT_NE(combinedText.find("FrequencyUnit: MHz\nInterleaved: Highest\nScanner:"), std::string::npos)
        << combinedText;
    EXPECT_TRUE(combinedText.ends_with("Compensation: OFF\n\n"
                                       "row,column,height_mm,frequency,amplitude\n"
                                       "1,0,1,100,-1.5\n"
                                       "1,0,1,101,-2\n"))
        << combinedText;

    VnaSweepScanData vna;
    Stamp(vna);
    vna.gridOriginX = 5;
    vna.gridOriginY = 4;
    vna.gridWidth = 1;
    vna.gridHeight = 1;
    vna.pointCount = 1;
    vna.startFrequency = 915e6;
    vna.amplitudeMaps = {-20.5f, -22.0f};
    vna.phaseMaps = {NaN, NaN};
    // A sweep scan has a PhaseUnits line where the others have Compensation. The origin (5, 4) is
    // written as row 4, column 5, and the two NaN phases become empty fields, hence the trailing
    // commas.
    EXPECT_EQ(Export(vna, options), "Date: 2024-03-05, 14:07:09\n"
                                    "User: tester\n"
                                    "FrequencyUnit: MHz\n"
                                    "Scanner:  () - \n"
                                    "Analyzer:  () - \n"
                                    "AmplitudeUnits: dBm\n"
                                    "PhaseUnits: Degrees\n"
                                    "\n"
                                    "frequency,row,column,hx_amplitude,hy_amplitude,hx_phase,hy_phase\n"
                                    "915,4,5,-20.5,-22,,\n");
}

TEST_F(CsvExporterTest, LineBreaksInMetadataValuesCannotEndTheBlockEarly)
{
    CsvExportOptions options;
    options.metadata = true;
    // Each break character turns into one space, so "\r\n" leaves two. The blank line is what
    // separates the metadata from the table, and a raw break inside a value could forge one.
    options.nodeName = "two\r\nlines\nname";
    options.nodeType = "Spatial Node";
    SpatialScanData data;
    Stamp(data);
    data.SetUserName("a\nb");
    data.records = {Cell(0, 0, 0, 1e6, -1.0f)};
    const std::vector<std::string> lines = Lines(Export(data, options));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "NodeName: two  lines name");
    EXPECT_EQ(lines[3], "User: a b");
}

TEST_F(CsvExporterTest, NumbersTakeTheirShortestFormAndNonNumbersTheirNames)
{
    SpectralScanData data;
    data.startFrequency = 0.0;
    data.frequencyStep = 1e22; // 1e+16 MHz
    data.pointCount = 4;
    // The digits are the fewest that identify the float: 1e-05f would read 9.99999974e-06 if it
    // were written as the nearest double. A NaN amplitude is spelled out here, unlike the empty
    // fields of a sweep scan.
    data.spectrum = {1e-05f, NaN, -std::numeric_limits<float>::infinity(), 123456.5f};
    data.probeIndices = {-1, -1, -1, -1};
    EXPECT_EQ(Export(data, {}), "frequency,amplitude\n"
                                "0,1e-05\n"
                                "1e+16,nan\n"
                                "2e+16,-inf\n"
                                "3e+16,123456.5\n");
}

TEST_F(CsvExporterTest, CompensationAppliesPerProbeSkipsBinsWithoutAProbeAndRefusesAnUnknownProbe)
{
    const ProbeCompensation table = MakeTable();
    CsvExportOptions options;
    options.compensation = &table;
    options.compensationChecked = true;

    SpectralScanData data;
    data.startFrequency = 100e6;
    data.frequencyStep = 100e6;
    data.pointCount = 3;
    data.spectrum = {-10.0f, -10.0f, -10.0f};
    data.probeIndices = {0, -1, 0};
    // Probe 0 adds 1 dB at 100 MHz and 3 dB at 300 MHz, so -10 becomes -9 and -7. The middle bin
    // has no probe and keeps -10.
    EXPECT_EQ(Export(data, options), "frequency,amplitude\n"
                                     "100,-9\n"
                                     "200,-10\n"
                                     "300,-7\n");

    // A probe the table lacks ends the export with the table's error; the
    // lines before it stay in the file.
    data.probeIndices = {0, 5, 0};
    const std::string path = dir / "unknown_probe.csv";
    {
        File file(path, FileMode::Write);
        CsvExporter exporter(file, options);
        try
        {
            exporter.Export(data);
            ADD_FAILURE() << "an unknown probe was written uncompensated";
        }
        catch (const Error& error)
        {
            // Only the end is compared, because the message starts with a prefix closed by a
            // parenthesis. The range 0-0 is that of a table with one probe.
            EXPECT_TRUE(std::string_view(error.what())
                            .ends_with(") Bad probe index when fetching from compensation (5, expected 0-0)"))
                << error.what();
        }
    }
    EXPECT_EQ(ReadText(path), "frequency,amplitude\n100,-9\n");

    // Orthogonal power: the box may be checked, the table is not applied.
    options.compensationUnavailable = true;
    data.probeIndices = {0, 0, 0};
    EXPECT_EQ(Export(data, options), "frequency,amplitude\n100,-10\n200,-10\n300,-10\n");
}

// Without a table, amplitudes asked for compensated would be raw values
// under "Compensation: ON": the export is refused before a byte is written,
// whatever the kind of data. A sweep's phases are corrected as they are
// stored, and orthogonal power applies no table at all: both still export.
TEST_F(CsvExporterTest, CompensationAskedForWithoutATableWritesNothing)
{
    SpectralScanData spectral;
    spectral.startFrequency = 100e6;
    spectral.frequencyStep = 1e6;
    spectral.pointCount = 1;
    spectral.spectrum = {-10.0f};
    spectral.probeIndices = {0};
    SpatialScanData spatial;
    spatial.records = {Cell(0.0f, 0.0f, 0.0f, 100e6, -10.0f, 0, 0)};
    CombinedScanData combined;
    combined.records = {Spectrum(0.0f, 0.0f, {-10.0f})};
    VnaSweepScanData vna;
    vna.gridWidth = 1;
    vna.gridHeight = 1;
    vna.pointCount = 1;
    vna.startFrequency = 915e6;
    vna.amplitudeMaps = {-20.5f, -22.0f};
    vna.phaseMaps = {NaN, NaN};

    CsvExportOptions options;
    options.metadata = true;
    options.compensationChecked = true;
    // Metadata is asked for as well, so the empty files also show that the check comes before the
    // header is written. The pointers refer to the locals above and own nothing.
    const std::pair<const char*, const IScanData*> refused[] = {
        {"spectral", &spectral}, {"spatial", &spatial}, {"combined", &combined}};
    for (const auto& [kind, data] : refused)
    {
        const std::string path = dir / (std::string(kind) + ".csv");
        {
            File file(path, FileMode::Write);
            CsvExporter exporter(file, options);
            EXPECT_THROW(exporter.Export(*data), Error) << kind;
        }
        EXPECT_EQ(ReadText(path), "") << kind;
    }
    EXPECT_TRUE(Export(vna, options).ends_with("915,0,0,-20.5,-22,,\n"));

    // This flag wins over the checked box: the header says OFF and the amplitude stays at the raw
    // -10, although there is still no table.
    options.compensationUnavailable = true;
    const std::string text = Export(spatial, options);
    EXPECT_TRUE(text.ends_with("Compensation: OFF\n\nrow,column,height_mm,frequency,amplitude\n0,0,0,100,-10\n"))
        << text;
}

TEST_F(CsvExporterTest, UnknownUnitIsRefused)
{
    CsvExportOptions options;
    options.unitIndex = 2;
    const std::string path = dir / "unit.csv";
    File file(path, FileMode::Write);
    CsvExporter exporter(file, options);
    // The inner handler checks the wording and throws the exception on, so that the outer macro
    // can still check its type. Without the rethrow EXPECT_THROW would report that nothing was
    // thrown.
    EXPECT_THROW(
        {
            try
            {
                exporter.AdjustAmplitude(-60.0f, 1e6, -1);
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), "Unknown amplitude unit selected.");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(CsvExporterTest, InterleavedOrthogonalWritesPowerSumsOnlyAndStopsWithoutAny)
{
    CsvExportOptions options;
    options.metadata = true;

    SpatialScanData spatial;
    spatial.orthogonalMode = 2;
    // Only the second record is a power sum. Its x of 0.01 / 0.0075 is about 1.33, so it lands in
    // column 1, and the first record leaves no row.
    spatial.records = {Cell(0, 0, 0, 1e6, -1.0f), Cell(0.01f, 0, 0, 2e6, -2.0f, 1)};
    EXPECT_TRUE(Export(spatial, {}).ends_with("row,column,height_mm,frequency,amplitude\n0,1,0,2,-2\n"));

    spatial.records = {Cell(0, 0, 0, 1e6, -1.0f)};
    // The metadata and its blank line are already in the file when the search for power sums comes
    // up empty, but the column names are not. Without metadata, as in the combined case below, the
    // file stays empty.
    const std::string metadataOnly = Export(spatial, options, CsvExportOutcome::NoPowerSumRecords);
    EXPECT_NE(metadataOnly.find("Interleaved: Orthogonal\n"), std::string::npos);
    EXPECT_TRUE(metadataOnly.ends_with("Compensation: OFF\n\n")) << metadataOnly;

    CombinedScanData combined;
    combined.orthogonalMode = 2;
    combined.records = {Spectrum(0, 0, {-1.0f})};
    EXPECT_EQ(Export(combined, {}, CsvExportOutcome::NoPowerSumRecords), "");
    combined.records.push_back(Spectrum(0, 0, {-3.0f}, 1e6, 1e6, 1));
    EXPECT_EQ(Export(combined, {}), "row,column,height_mm,frequency,amplitude\n0,0,1,1,-3\n");
}

TEST_F(CsvExporterTest, HighestModeKeepsTheStrongestRecordOfEachCellAndTheFirstOfEquals)
{
    SpatialScanData data;
    data.orthogonalMode = 3;
    data.records = {Cell(0.001f, 0.001f, 0, 1e6, -30.0f),  // cell (0, 0), first
                    Cell(0.011f, 0.001f, 0, 2e6, -20.0f),  // cell (1, 0)
                    Cell(0.002f, 0.002f, 0, 3e6, -10.0f),  // cell (0, 0), stronger
                    Cell(0.012f, 0.002f, 0, 4e6, -20.0f)}; // cell (1, 0), equal: the first stays
    CsvExportOptions options;
    // The cell size decides both which records compete and which row and column are written. With
    // 10 mm cells the record at 3 MHz beats the one at 1 MHz, while in the tied cell the one at 2
    // MHz stays.
    options.cellSize = 0.01f;
    EXPECT_EQ(Export(data, options), "row,column,height_mm,frequency,amplitude\n"
                                     "0,0,0,3,-10\n"
                                     "0,1,0,2,-20\n");
}

TEST_F(CsvExporterTest, CombinedExportWritesOneLinePerBinWithoutHoldingTheText)
{
    CombinedScanData data;
    // 100 records on a 10 by 10 grid with 501 bins each make 50,100 rows, and the column names
    // make it 50,101 lines. Since they take index 0, lines[501] is the last bin of the first
    // record, at 100 + 500 = 600 MHz.
    for (int i = 0; i < 100; ++i)
        data.records.push_back(Spectrum(0.0075f * static_cast<float>(i % 10), 0.0075f * static_cast<float>(i / 10),
                                        std::vector<float>(501, -40.0f)));
    const std::vector<std::string> lines = Lines(Export(data, {}));
    ASSERT_EQ(lines.size(), 50101u);
    EXPECT_EQ(lines[1], "0,0,1,100,-40");
    EXPECT_EQ(lines[501], "0,0,1,600,-40");
    EXPECT_EQ(lines.back(), "9,9,1,600,-40");
    EXPECT_EQ(CsvExporter::CountRows(data, false), 50101u);
}

TEST_F(CsvExporterTest, VnaCellsAreAddressedAsStoredAndAllNanCellsSkipped)
{
    VnaSweepScanData data;
    data.gridOriginX = -1;
    data.gridOriginY = 2;
    data.gridWidth = 2;
    data.gridHeight = 2;
    data.pointCount = 2;
    data.startFrequency = 1e6;
    data.frequencyStep = 1e6;
    // Element (o, n, y, x): o * 8 + n * 4 + (y - 2) * 2 + (x + 1).
    data.amplitudeMaps = {1, 2, 3, NaN, 5, 6, 7, 8, 11, 12, 13, NaN, 15, 16, 17, 18};
    data.phaseMaps = {21, NaN, 23, NaN, 25, 26, 27, 28, 31, NaN, 33, NaN, 35, 36, 37, 38};
    // Rows run by frequency, then row, then column. Cell (3, 0) is missing at 1 MHz because all
    // four of its values are NaN there, yet it is written at 2 MHz. Cell (2, 0) lacks only its
    // phases at 1 MHz and keeps its row with two empty fields.
    EXPECT_EQ(Export(data, {}), "frequency,row,column,hx_amplitude,hy_amplitude,hx_phase,hy_phase\n"
                                "1,2,-1,1,11,21,31\n"
                                "1,2,0,2,12,,\n"
                                "1,3,-1,3,13,23,33\n"
                                "2,2,-1,5,15,25,35\n"
                                "2,2,0,6,16,26,36\n"
                                "2,3,-1,7,17,27,37\n"
                                "2,3,0,8,18,28,38\n");
}

TEST_F(CsvExporterTest, RowCountQuestionGroupsDigitsWithoutALocale)
{
    // The "C" locale groups no digits, so the commas expected below can only come from the
    // function itself.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(GroupDigits(0), "0");
    EXPECT_EQ(GroupDigits(999), "999");
    EXPECT_EQ(GroupDigits(1000), "1,000");
    EXPECT_EQ(GroupDigits(1048576), "1,048,576");
    EXPECT_EQ(CsvExporter::DescribeLargeExport(1048577),
              "This export will contain approximately 1,048,577 rows.\n\nMicrosoft Excel can display a maximum of "
              "1,048,576 rows in one worksheet. The complete CSV can still be exported, but Excel may not display "
              "all rows.\n\nThis export may take up to a minute.\n\nContinue with export?");
    // Ten million rows still promise a minute and twenty million several, so the wording changes
    // somewhere between the two.
    EXPECT_NE(CsvExporter::DescribeLargeExport(10000000).find("up to a minute"), std::string::npos);
    EXPECT_NE(CsvExporter::DescribeLargeExport(20000000).find("20,000,000 rows.\n\nMicrosoft"), std::string::npos);
    EXPECT_NE(CsvExporter::DescribeLargeExport(20000000).find("This export may take several minutes."),
              std::string::npos);
}

TEST_F(CsvExporterTest, RowCountsTakeOnlyPowerSumRecordsWhenAsked)
{
    SpatialScanData spatial;
    // The empty slot is not counted, while the line of column names is: two records make 3, and
    // the single power sum makes 2. In a combined scan each bin counts: 3 + 2 + 1 = 6.
    spatial.records = {Cell(0, 0, 0, 1, 0), nullptr, Cell(0, 0, 0, 1, 0, 1)};
    EXPECT_EQ(CsvExporter::CountRows(spatial, false), 3u);
    EXPECT_EQ(CsvExporter::CountRows(spatial, true), 2u);
    CombinedScanData combined;
    combined.records = {Spectrum(0, 0, {1, 2, 3}), Spectrum(0, 0, {1, 2}, 1, 1, 1)};
    EXPECT_EQ(CsvExporter::CountRows(combined, false), 6u);
    EXPECT_EQ(CsvExporter::CountRows(combined, true), 3u);
}

} // namespace
} // namespace qel
