// The report dialog on the test display, writing real .docx files into a
// temporary folder: headings in tree order, colours, pictures of the views
// at their sizes, notes, the progress label, a comparison first, an empty
// selection, a reports folder that cannot be made, and a report whose
// project or whose window goes mid-way. RVL_SAVE_PICTURES=
// <folder> keeps a picture of the dialog as it finishes.
#include "GUI/Report/ReportGeneratingDialog.h"

#include "App/Node/Combined/CombinedNode.h"
#include "RVL/App/Data/CombinedDataViewOptions.h"
#include "RVL/App/Data/CombinedScanData.h"

#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Views/ScanViewWindow.h"
#include "ReportTestSupport.h"
#include "RVL/App/Word/WordAutomation.h"
#include "support/AtSourceRoot.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/stattext.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qel {
namespace {

class ReportGeneratingDialogTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Frame(400, 300)->Show();
        services.reportsFolder = folder.Path() + "/Reports";
        services.openFile = [this](const std::string& path) {
            opened.push_back(path);
            // The dialog is still on screen with its last progress.
            finalLabel = dialog->GetProgressLabel()->GetLabel().utf8_string();
            finalGauge = dialog->GetGauge()->GetValue();
            if (!shotName.empty())
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
                test::SaveShot(dialog, shotName);
            }
        };
        services.showError = [this](const std::string& message) { errors.push_back(message); };
    }

    void TearDown() override
    {
        if (dialog)
            dialog->Destroy();
        GlWindowTest::TearDown();
    }

    // Runs the report to its end as the modal loop would.
    void Run(const std::set<std::uint64_t>& chosen)
    {
        selection = chosen;
        dialog = new ReportGeneratingDialog(frame, &tree.project, &selection, services);
        dialog->Show();
        ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, std::chrono::seconds(240)));
        EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    }

    // The saved document's main part, and the sizes of its pictures in
    // document order.
    std::string ReadBack(std::vector<std::pair<int, int>>* pictures = nullptr)
    {
        EXPECT_EQ(opened.size(), 1u);
        if (opened.empty())
            return {};
        EXPECT_EQ(opened.front(), dialog->GetReportPath());
        EXPECT_EQ(std::filesystem::path(opened.front()).parent_path(), std::filesystem::path(services.reportsFolder));
        const auto parts = test::Unzip(opened.front());
        const auto main = parts.find("word/document.xml");
        EXPECT_NE(main, parts.end());
        if (main == parts.end())
            return {};
        if (pictures)
        {
            // Relationship ids in document order, then their media parts.
            const auto rels = parts.find("word/_rels/document.xml.rels");
            EXPECT_NE(rels, parts.end());
            const std::regex embed("r:embed=\"([^\"]+)\"");
            for (std::sregex_iterator it(main->second.begin(), main->second.end(), embed), end; it != end; ++it)
            {
                const std::regex target("Id=\"" + (*it)[1].str() + "\"[^>]*Target=\"([^\"]+)\"");
                std::smatch found;
                const bool related = std::regex_search(rels->second, found, target);
                EXPECT_TRUE(related) << (*it)[1];
                const auto media = related ? parts.find("word/" + found[1].str()) : parts.end();
                EXPECT_NE(media, parts.end());
                pictures->push_back(media == parts.end() ? std::pair(0, 0) : test::PngSize(media->second));
            }
        }
        return main->second;
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::ReportProject tree;
    std::set<std::uint64_t> selection;
    ReportDialogServices services;
    ReportGeneratingDialog* dialog = nullptr;
    std::vector<std::string> opened;
    std::vector<std::string> errors;
    std::string finalLabel;
    int finalGauge = -1;
    std::string shotName;
};

TEST_F(ReportGeneratingDialogTest, ScansOfTwoNodesAndAComparisonGiveHeadingsInTreeOrderPicturesAndNotes)
{
    tree.boardA->GetScanData(tree.scanA2)->SetDescription("After the ferrite");
    shotName = "report_dialog";
    // The comparison's node comes last in the tree, whatever the order of
    // the choice.
    Run({tree.comparisonId, tree.scanB, tree.scanA2, tree.scanA1});
    ASSERT_EQ(dialog->GetEntries().size(), 4u);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(finalLabel, "100% ( 4 / 4 )");
    EXPECT_EQ(finalGauge, 100);

    std::vector<std::pair<int, int>> pictures;
    const std::string xml = ReadBack(&pictures);
    EXPECT_EQ(test::Count(xml, "Node: Board A"), 1u);
    EXPECT_EQ(test::Count(xml, "Node: Board B"), 1u);
    EXPECT_EQ(test::Count(xml, "Node: Compare"), 1u);
    EXPECT_LT(xml.find("Node: Board A"), xml.find("Node: Board B"));
    EXPECT_LT(xml.find("Node: Board B"), xml.find("Node: Compare"));
    EXPECT_LT(xml.find(fmt::format("Scan ID: #{}", tree.scanA1)), xml.find(fmt::format("Scan ID: #{}", tree.scanA2)));
    EXPECT_NE(xml.find("Description:"), std::string::npos);
    EXPECT_NE(xml.find("Top side"), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Comparison ID: #{}", tree.comparisonId)), std::string::npos);
    EXPECT_NE(xml.find("After the ferrite"), std::string::npos);
    EXPECT_NE(xml.find("GridScan 2 - QEL (G-17)"), std::string::npos);
    EXPECT_NE(xml.find("SIM-1000 - QEL Technologies (SN0001)"), std::string::npos);

    // Title colours and the heading's dark blue.
    const auto run = [&](const std::string& text) {
        const std::size_t at = xml.find(">" + text + "<");
        const std::size_t start = xml.rfind("<w:r>", at);
        return at == std::string::npos || start == std::string::npos ? std::string() : xml.substr(start, at - start);
    };
    EXPECT_NE(run("Rav").find("w:val=\"FF7F00\""), std::string::npos) << run("Rav");
    EXPECT_NE(run("elin").find("w:val=\"4C4C4C\""), std::string::npos) << run("elin");
    EXPECT_NE(xml.find("w:color w:val=\"CCCCCC\""), std::string::npos);
    EXPECT_NE(run("Node: Board A").find("w:val=\"00007F\""), std::string::npos) << run("Node: Board A");

    // The comparison's notes are always "-"; the title page and each entry
    // end with a page break.
    const std::size_t comparisonAt = xml.find("Comparison ID:");
    EXPECT_NE(xml.find(">-<", xml.find("Notes: ", comparisonAt)), std::string::npos);
    EXPECT_EQ(test::Count(xml, "Notes: "), 4u);
    EXPECT_EQ(test::Count(xml, "w:type=\"page\""), 5u);

    // One map of each spatial scan at 1200 x 600, then the comparison's
    // spectra and their differences at half of the 1200 x 600 asked for and
    // its map difference at the full size.
    EXPECT_EQ(pictures, (std::vector<std::pair<int, int>>{
                            {1200, 600}, {1200, 600}, {1200, 600}, {1200, 300}, {1200, 300}, {1200, 600}}));

    // Every part parses as XML, read by another program's parser.
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string script = "import sys, zipfile, xml.dom.minidom\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "    assert z.testzip() is None\n"
                               "    for n in z.namelist():\n"
                               "        if n.endswith('.xml') or n.endswith('.rels'):\n"
                               "            xml.dom.minidom.parseString(z.read(n))\n"
                               "print('parsed')\n";
    const test::ChildResult parsed =
        test::RunChild({"/usr/bin/python3", "-c", script, opened.front()}, std::chrono::seconds(60));
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output;
    EXPECT_NE(parsed.output.find("parsed"), std::string::npos) << parsed.output;
}

TEST_F(ReportGeneratingDialogTest, ACombinedScanGivesItsSpectrumThenItsMap)
{
    auto combined = std::make_shared<CombinedNode>(tree.project.GetRoot());
    combined->SetName("Near field");
    tree.project.GetRoot()->AddChild(combined);
    auto data = test::FinishedCombinedScan();
    const std::uint64_t id = combined->AddEntry(data, std::make_shared<CombinedDataViewOptions>());

    Run({id});
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<std::pair<int, int>> pictures;
    const std::string xml = ReadBack(&pictures);
    EXPECT_NE(xml.find("Node: Near field"), std::string::npos);
    EXPECT_EQ(pictures, (std::vector<std::pair<int, int>>{{1200, 300}, {1200, 600}}));
}

TEST_F(ReportGeneratingDialogTest, AComparisonFirstLeavesOutTheDeviceLines)
{
    // The comparison sits before the scan in a node that comes first.
    tree.project.GetRoot()->RemoveChild(tree.compare);
    tree.project.GetRoot()->RemoveChild(tree.boardA);
    tree.project.GetRoot()->AddChild(tree.compare);
    tree.project.GetRoot()->AddChild(tree.boardA);
    Run({tree.comparisonId, tree.scanA1});
    const std::string xml = ReadBack();
    EXPECT_EQ(xml.find("Scanner: "), std::string::npos);
    EXPECT_EQ(xml.find("Analyzer: "), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanA1)), std::string::npos);
}

TEST_F(ReportGeneratingDialogTest, AnS21SweepGetsItsTextButNoPicture)
{
    Run({tree.sweepScan});
    std::vector<std::pair<int, int>> pictures;
    const std::string xml = ReadBack(&pictures);
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.sweepScan)), std::string::npos);
    EXPECT_EQ(test::Count(xml, "Notes: "), 1u);
    EXPECT_TRUE(pictures.empty());
}

TEST_F(ReportGeneratingDialogTest, NothingSelectedGivesTheTitlePageAlone)
{
    Run({});
    EXPECT_TRUE(dialog->GetEntries().empty());
    const std::string xml = ReadBack();
    EXPECT_NE(xml.find("Template generated on "), std::string::npos);
    EXPECT_EQ(xml.find("Node: "), std::string::npos);
    EXPECT_EQ(test::Count(xml, "w:type=\"page\""), 1u);
}

TEST_F(ReportGeneratingDialogTest, AReportThatCannotBeSavedIsReportedAndNotOpened)
{
    // "Reports" is a file, so neither the folder nor a document in it can be
    // made.
    std::ofstream(services.reportsFolder) << "in the way";
    Run({tree.scanB});
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dialog->GetReportPath().empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find(services.reportsFolder), std::string::npos) << errors.front();
}

TEST_F(ReportGeneratingDialogTest, ClosingEarlySavesWhatWasWritten)
{
    selection = {tree.scanA1, tree.scanA2, tree.scanB};
    dialog = new ReportGeneratingDialog(frame, &tree.project, &selection, services);
    dialog->Show();
    // The title page is written before the first step; the dialog ends once
    // the document is saved.
    dialog->Close();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, std::chrono::seconds(120)));
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    const std::string xml = ReadBack();
    EXPECT_NE(xml.find("Rav"), std::string::npos);
    EXPECT_EQ(xml.find("Scan ID:"), std::string::npos);
}

// Mid-way, while a task writes the last scan, the project is closed: the
// report holds what it was given and still writes every entry whole.
TEST_F(ReportGeneratingDialogTest, ItsProjectClosedMidWayTheReportStillWritesEveryEntry)
{
    auto closing = std::make_unique<test::ReportProject>();
    selection = {closing->scanA1, closing->scanA2, closing->scanB};
    auto task = std::make_unique<test::ScanWriteHold>(closing->BoardLock(closing->boardB, closing->scanB));
    dialog = new ReportGeneratingDialog(frame, &closing->project, &selection, services);
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->GetProgressLabel()->GetLabel() == "66% ( 2 / 3 )"; },
                          std::chrono::seconds(120)))
        << dialog->GetProgressLabel()->GetLabel();
    closing.reset();
    task.reset();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsFinished(); }, std::chrono::seconds(120)));
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<std::pair<int, int>> pictures;
    const std::string xml = ReadBack(&pictures);
    EXPECT_EQ(test::Count(xml, "Scan ID: #"), 3u);
    EXPECT_EQ(test::Count(xml, "Node: Board B"), 1u);
    EXPECT_EQ(pictures, (std::vector<std::pair<int, int>>(3, {1200, 600})));
}

// The dialog goes mid-way, as with the window that holds it: the entries
// it wrote are saved all the same, and the log says where.
TEST_F(ReportGeneratingDialogTest, GoneMidWayItHasSavedTheEntriesItWroteAndSaysWhere)
{
    test::LogCapture log;
    selection = {tree.scanA1, tree.scanA2, tree.scanB};
    {
        test::ScanWriteHold task(tree.BoardLock(tree.boardB, tree.scanB));
        dialog = new ReportGeneratingDialog(frame, &tree.project, &selection, services);
        dialog->Show();
        ASSERT_TRUE(PumpUntil([&] { return dialog->GetProgressLabel()->GetLabel() == "66% ( 2 / 3 )"; },
                              std::chrono::seconds(120)))
            << dialog->GetProgressLabel()->GetLabel();
    }
    dialog->Destroy();
    dialog = nullptr;
    Pump();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(errors.empty()) << errors.front();
    std::vector<std::string> saved;
    for (const auto& file : std::filesystem::directory_iterator(services.reportsFolder))
        saved.push_back(file.path().string());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(log.Contains("The report was saved as \"" + saved.front() + "\".")) << log.Text();
    const std::string xml = test::Unzip(saved.front())["word/document.xml"];
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanA1)), std::string::npos);
    EXPECT_NE(xml.find(fmt::format("Scan ID: #{}", tree.scanA2)), std::string::npos);
}

} // namespace
} // namespace qel
