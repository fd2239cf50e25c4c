/*
 * Drives the CSV export dialog the way a user does and checks both what it tells the user and the
 * exact text it leaves on disk. A typical test builds scan data, opens the dialog through the
 * fixture with scripted prompts, sets the controls, clicks Export, then compares the recorded
 * prompts and the file. The script's answers must be set before the click, because the dialog asks
 * its questions while the click is being handled. Left at their defaults they answer No and cancel
 * the file selector, so a test that sets neither ends without a file.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>

#include "App/Node/Spatial/SpatialNode.h"
#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/Dialogs/ExportToCSVDialog.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

namespace qel {
namespace {

// Answers the dialog's questions from a script and records what it showed.
class ScriptedPrompts final : public ExportPrompts
{
public:
    // Text and icon are appended together, so `messages[i]` and `icons[i]` describe the same
    // message.
    void ShowMessage(wxWindow*, std::string_view text, MessageIcon icon) override
    {
        messages.emplace_back(text);
        icons.push_back(icon);
    }
    bool AskYesNo(wxWindow*, std::string_view text) override
    {
        questions.emplace_back(text);
        return yes;
    }
    // Records the proposed name even when the answer is a cancel, so an empty `proposedNames`
    // proves that the selector was never reached.
    std::string AskCsvFileName(wxWindow*, std::string_view, std::string_view proposedName) override
    {
        proposedNames.emplace_back(proposedName);
        return fileName;
    }

    // These lists belong to the fixture and are not cleared between dialogs; a test that opens
    // several sees their entries one after another.
    std::vector<std::string> messages;
    std::vector<MessageIcon> icons;
    std::vector<std::string> questions;
    std::vector<std::string> proposedNames;
    bool yes = false;
    // Empty stands for a cancelled file selector.
    std::string fileName;
};

// Binary mode keeps the line endings as they were written. A file that does not exist reads as an
// empty string, not as an error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A record measured at 100 MHz, which the export writes as 100. The default probe index of -1
// means that no probe is assigned.
std::shared_ptr<SpatialScanMeasurement> Cell(float x, float y, float dbm, std::int32_t probe = -1)
{
    auto record = std::make_shared<SpatialScanMeasurement>();
    record->position = {x, y, 0.0f};
    record->frequency = 100e6;
    record->amplitude = dbm;
    record->probeIndex = probe;
    return record;
}

// Combined data whose records hold `bins` spectrum bins in all, sharing
// their spectra so that twenty million bins cost little memory.
std::shared_ptr<CombinedScanData> CombinedWithBins(std::size_t bins)
{
    auto data = std::make_shared<CombinedScanData>();
    // 1,048,576 bins become two references to the same 500,000-bin record and one record of
    // 48,576; 20,000,000 bins become 40 references to a single record.
    constexpr std::size_t Chunk = 500000;
    auto full = std::make_shared<FullScanMeasurement>();
    full->startFrequency = 1e6;
    full->frequencyStep = 1e3;
    full->amplitudes.assign(std::min(bins, Chunk), -50.0f);
    full->pointCount = full->amplitudes.size();
    for (std::size_t left = bins; left > 0;)
    {
        if (left >= Chunk)
        {
            data->records.push_back(full);
            left -= Chunk;
            continue;
        }
        // The remainder needs its own copy: shrinking `full` in place would also shrink the
        // records already in the list, which point to it.
        auto rest = std::make_shared<FullScanMeasurement>(*full);
        rest->amplitudes.resize(left);
        rest->pointCount = left;
        data->records.push_back(rest);
        left = 0;
    }
    return data;
}

class ExportToCSVDialogTest : public test::WxTest
{
protected:
    // Destroying a top-level window only queues its deletion, so the events are pumped here, while
    // `prompts`, to which the dialog was given a pointer, still exists.
    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        Pump();
    }

    // Overwrites `dialog` without destroying the previous one, so a test that opens a second
    // dialog must destroy the first itself; TearDown reaches only the last.
    ExportToCSVDialog& Open(std::shared_ptr<Node> node, std::shared_ptr<IScanData> data,
                            std::shared_ptr<DataViewOptions> options = {}, CompensationFinder finder = {})
    {
        dialog = new ExportToCSVDialog(nullptr, std::move(node), std::move(data), std::move(options),
                                       std::move(finder), &prompts);
        dialog->Show();
        Pump();
        return *dialog;
    }

    // The event is handled synchronously, so the prompts have been answered by the time
    // ProcessWindowEvent returns. An event built by hand has no sender until one is set.
    void ClickExport()
    {
        wxCommandEvent click(wxEVT_BUTTON, dialog->GetExportButton()->GetId());
        click.SetEventObject(dialog->GetExportButton());
        dialog->GetExportButton()->ProcessWindowEvent(click);
        Pump();
    }

    // The dialog stays open and usable after a failed or abandoned export.
    void ExpectStillOpen()
    {
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_TRUE(dialog->GetExportButton()->IsEnabled());
        EXPECT_TRUE(dialog->GetCloseButton()->IsEnabled());
        EXPECT_EQ(dialog->GetExportButton()->GetLabel(), "Export");
    }

    // Does nothing unless RVL_SAVE_PICTURES names a folder, so ordinary runs neither wait nor
    // write a picture.
    void SavePicture(const std::string& name)
    {
        const char* folder = std::getenv("RVL_SAVE_PICTURES");
        if (folder == nullptr || *folder == '\0')
            return;
        dialog->Raise();
        // The condition is never true, so the whole 300 ms pass; the window has to be drawn before
        // its pixels are copied.
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        wxClientDC screen(dialog);
        const wxSize size = dialog->GetClientSize();
        wxBitmap bitmap(size);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, 0, 0);
        // The bitmap must be released from the memory DC before it is converted to an image.
        memory.SelectObject(wxNullBitmap);
        // Saving as PNG needs a registered handler. The check avoids adding a second one when
        // another picture is saved; wxImage takes ownership of it.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
        // A failure must not open a log window that waits for a click.
        wxLogNull quiet;
        bitmap.ConvertToImage().SaveFile((std::filesystem::path(folder) / (name + ".png")).string(),
                                         wxBITMAP_TYPE_PNG);
    }

    ScriptedPrompts prompts;
    // Not a smart pointer, since wxWidgets windows are deleted through Destroy. Null until Open is
    // called, which TearDown allows for.
    ExportToCSVDialog* dialog = nullptr;
    test::TempDir dir;
};

TEST_F(ExportToCSVDialogTest, EmptyDataIsRefusedBeforeAnyFileIsAskedFor)
{
    Open(nullptr, std::make_shared<SpatialScanData>());
    ClickExport();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], "Cannot export empty scan data.");
    EXPECT_EQ(prompts.icons[0], MessageIcon::Error);
    EXPECT_TRUE(prompts.proposedNames.empty());
    ExpectStillOpen();
}

TEST_F(ExportToCSVDialogTest, RowQuestionStartsAboveTheSpreadsheetLimitAndGroupsDigitsUnderTheCLocale)
{
    // The C locale has no thousands separator, so the commas expected below cannot come from the
    // locale settings.
    test::ScopedEnv lang("LANG", "C");
    test::ScopedEnv all("LC_ALL", "C");
    std::setlocale(LC_ALL, "C");

    // Header plus 1048575 bins: exactly the limit, no question; cancelling
    // the file selector leaves the dialog as it was.
    Open(nullptr, CombinedWithBins(1048575));
    ClickExport();
    EXPECT_TRUE(prompts.questions.empty());
    // With no node to take a name from, the dialog proposes "data".
    EXPECT_EQ(prompts.proposedNames, std::vector<std::string>{"data"});
    EXPECT_TRUE(prompts.messages.empty());
    ExpectStillOpen();
    dialog->Destroy();

    // One bin more than before: 1,048,576 bins and the header make 1,048,577 rows, the first count
    // that raises the question.
    Open(nullptr, CombinedWithBins(1048576));
    ClickExport();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(prompts.questions[0].starts_with("This export will contain approximately 1,048,577 rows.\n\n"
                                                 "Microsoft Excel can display a maximum of 1,048,576 rows"))
        << prompts.questions[0];
    EXPECT_NE(prompts.questions[0].find("This export may take up to a minute."), std::string::npos);
    // Answered No: no file.
    EXPECT_EQ(prompts.proposedNames.size(), 1u);
    dialog->Destroy();

    // The two sizes fix the wording of the time estimate on either side of its threshold, not the
    // threshold itself. The count again includes the header: 20,000,000 + 1.
    Open(nullptr, CombinedWithBins(20000000));
    ClickExport();
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_NE(prompts.questions[1].find("approximately 20,000,001 rows"), std::string::npos);
    EXPECT_NE(prompts.questions[1].find("This export may take several minutes."), std::string::npos);
}

TEST_F(ExportToCSVDialogTest, SpatialExportAboveTheLimitAsksItsOwnQuestion)
{
    auto data = std::make_shared<SpatialScanData>();
    // The list repeats one shared record, so the row count is reached without a million
    // measurements in memory. With the header it is 1,048,577 rows.
    data->records.assign(1048576, Cell(0, 0, -1.0f));
    Open(nullptr, data);
    ClickExport();
    EXPECT_EQ(prompts.questions,
              std::vector<std::string>{"This export may exceed Excel row limits. Continue with export?"});
    EXPECT_TRUE(prompts.proposedNames.empty());
}

TEST_F(ExportToCSVDialogTest, FileThatCannotBeCreatedKeepsTheDialogOpen)
{
    auto data = std::make_shared<SpatialScanData>();
    data->records = {Cell(0, 0, -1.0f)};
    Open(nullptr, data);
    // The folder "missing" is never created, so opening the file fails.
    prompts.fileName = dir / "missing/export.csv";
    ClickExport();
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"Failed to write to file. Is it being used by another process?"});
    ExpectStillOpen();

    // The user tries again, elsewhere.
    prompts.fileName = dir / "export.csv";
    ClickExport();
    // The first attempt's failure message is still in the list, hence `back()`.
    EXPECT_EQ(prompts.messages.back(), "Data exported successfully.");
    EXPECT_EQ(ReadText(prompts.fileName), "row,column,height_mm,frequency,amplitude\n0,0,0,100,-1\n");
    // In contrast to the failures, a successful export closes the dialog, with wxID_OK.
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
}

TEST_F(ExportToCSVDialogTest, OrthogonalInterleavingDisablesCompensationAndSaysSoInTheFile)
{
    auto node = std::make_shared<SpatialNode>();
    node->SetName("Board");
    node->orthogonalPower = true;
    auto parameters = std::make_unique<LinkoraV1Parameters>();
    parameters->SetOrthogonal(true);
    node->scannerParameters = std::move(parameters);
    auto data = std::make_shared<SpatialScanData>();
    data->SetCompensationId("Probes");
    // With cells of 0.01, x = 0.02 gives column 2 and y = 0.01 gives row 1, the "1,2" expected in
    // the file.
    data->records = {Cell(0.02f, 0.01f, -30.0f, 0)};
    auto view = std::make_shared<SpatialDataViewOptions>();
    view->cellSize = 0.01f;
    ProbeCompensation table;
    table.compensationId = "Probes";
    table.amplitudeFrequencies = {1e6};
    // Applying this table would turn -30 into -25, so the -30 in the file shows that it was left
    // out.
    table.amplitudeValues = {{5.0f}};
    int lookups = 0;
    Open(node, data, view, [&](std::string_view id) -> const ProbeCompensation* {
        ++lookups;
        return id == "Probes" ? &table : nullptr;
    });
    EXPECT_FALSE(dialog->GetCompensationBox()->IsEnabled());
    EXPECT_FALSE(dialog->GetCompensationBox()->GetValue());
    EXPECT_EQ(dialog->GetCompensationBox()->GetToolTipText(),
              "Probe compensation is unavailable when Orthogonal Power is enabled.");
    SavePicture("export_to_csv_orthogonal");

    dialog->GetMetadataBox()->SetValue(true);
    prompts.fileName = dir / "board.csv";
    ClickExport();
    EXPECT_EQ(prompts.proposedNames, std::vector<std::string>{"Board"});
    const std::string text = ReadText(prompts.fileName);
    EXPECT_TRUE(text.starts_with("NodeName: Board\nNodeType: Spatial Node\n")) << text;
    // The metadata ends with the compensation line, and a blank line separates it from the table
    // header.
    EXPECT_NE(text.find("\nCompensation: OFF\n\nrow,column,height_mm,frequency,amplitude\n1,2,0,100,-30\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(lookups, 0) << "a table that is never applied is not looked up, so a missing one is not reported";
}

TEST_F(ExportToCSVDialogTest, CompensationAndUnitApplyAndBinsWithoutAProbeComplete)
{
    auto data = std::make_shared<SpectralScanData>();
    data->SetCompensationId("Probes");
    data->startFrequency = 100e6;
    data->frequencyStep = 1e6;
    data->pointCount = 2;
    data->spectrum = {-60.0f, -60.0f};
    data->probeIndices = {0, -1};
    ProbeCompensation table;
    table.compensationId = "Probes";
    // The only table point lies at 1 MHz while the bins start at 100 MHz, so its value must hold
    // beyond the end of the table.
    table.amplitudeFrequencies = {1e6};
    table.amplitudeValues = {{2.0f}};
    Open(nullptr, data, {}, [&](std::string_view) { return &table; });
    SavePicture("export_to_csv");
    dialog->GetCompensationBox()->SetValue(true);
    dialog->GetUnitBox()->SetSelection(1);
    prompts.fileName = dir / "spectrum.csv";
    ClickExport();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Data exported successfully."});
    // The first bin has probe 0: -60 + 2 = -58 dBm, and adding 106.9897 (dBm to dB above a
    // microvolt at 50 ohms) gives 48.9897. The second has no probe, so it is converted
    // uncorrected: -60 + 106.9897 = 46.9897.
    EXPECT_EQ(ReadText(prompts.fileName), "frequency,amplitude\n100,48.9897\n101,46.9897\n");
}

TEST_F(ExportToCSVDialogTest, AProbeTheCompensationTableLacksIsReportedNotExportedAsASuccess)
{
    auto data = std::make_shared<SpectralScanData>();
    data->SetCompensationId("Probes");
    data->startFrequency = 100e6;
    data->frequencyStep = 1e6;
    data->pointCount = 3;
    data->spectrum = {-60.0f, -60.0f, -60.0f};
    // The table has a single row, for probe 0, so the middle bin's probe 3 is out of range.
    data->probeIndices = {0, 3, 0};
    ProbeCompensation table;
    table.compensationId = "Probes";
    table.amplitudeFrequencies = {1e6};
    table.amplitudeValues = {{2.0f}};
    Open(nullptr, data, {}, [&](std::string_view) { return &table; });
    dialog->GetCompensationBox()->SetValue(true);
    prompts.fileName = dir / "unknown_probe.csv";
    ClickExport();
    ASSERT_EQ(prompts.messages.size(), 1u);
    // Only the end of the message is compared; what precedes the closing bracket is left open.
    EXPECT_TRUE(prompts.messages[0].ends_with(") Bad probe index when fetching from compensation (3, expected 0-0)"))
        << prompts.messages[0];
    EXPECT_EQ(prompts.icons.back(), MessageIcon::Error);
    // The row before the bad bin stays, corrected to -58; the third bin is not written although
    // its probe is valid, because the export stops at the error.
    EXPECT_EQ(ReadText(prompts.fileName), "frequency,amplitude\n100,-58\n");
    ExpectStillOpen();
}

TEST_F(ExportToCSVDialogTest, OrthogonalExportWithoutPowerSumsKeepsTheMetadataAndTheDialog)
{
    auto data = std::make_shared<SpatialScanData>();
    // Marks the data as orthogonal although its one record is an ordinary measurement, so there is
    // no power sum to write.
    data->orthogonalMode = 2;
    data->records = {Cell(0, 0, -1.0f)};
    Open(nullptr, data);
    dialog->GetMetadataBox()->SetValue(true);
    prompts.fileName = dir / "none.csv";
    ClickExport();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"No power-sum measurements available"});
    EXPECT_EQ(prompts.icons.back(), MessageIcon::Information);
    const std::string text = ReadText(prompts.fileName);
    EXPECT_NE(text.find("\nInterleaved: Orthogonal\n"), std::string::npos) << text;
    // The file ends at the blank line after the metadata: the missing power sums are noticed
    // before a table header is written.
    EXPECT_TRUE(text.ends_with("\nAmplitudeUnits: dBm\nCompensation: OFF\n\n")) << text;
    ExpectStillOpen();
}

TEST_F(ExportToCSVDialogTest, AFailureWhileWritingKeepsWhatWasWrittenAndTheDialog)
{
    auto data = std::make_shared<SpatialScanData>();
    data->records = {Cell(0, 0, -1.0f)};
    Open(nullptr, data);
    // No unit the writer knows.
    dialog->GetUnitBox()->SetSelection(wxNOT_FOUND);
    prompts.fileName = dir / "partial.csv";
    ClickExport();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Unknown amplitude unit selected."});
    // The header is already in the file when the unit is rejected at the first record, so it is
    // all that remains.
    EXPECT_EQ(ReadText(prompts.fileName), "row,column,height_mm,frequency,amplitude\n");
    ExpectStillOpen();
}

TEST_F(ExportToCSVDialogTest, OnlyKindsWithATableCanBeExported)
{
    // The answer depends on the kind of data, not its content: these objects are empty and still
    // count as exportable, while emptiness is refused later, at the click.
    EXPECT_TRUE(ExportToCSVDialog::CanExport(SpatialScanData()));
    EXPECT_TRUE(ExportToCSVDialog::CanExport(SpectralScanData()));
    EXPECT_TRUE(ExportToCSVDialog::CanExport(CombinedScanData()));
    EXPECT_FALSE(ExportToCSVDialog::CanExport(UnknownScanData()));
}

} // namespace
} // namespace qel
