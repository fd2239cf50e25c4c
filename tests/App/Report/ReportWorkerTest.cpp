// The report's document written on a thread of its own: the title page,
// then whole entries in the order they were handed over while it writes,
// saved once finished or when the worker goes before that; what cannot be
// saved, or inserted, is reported rather than lost in silence.
#include "App/Report/ReportWorker.h"

#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Image/Image.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

// Polls the condition about every millisecond and gives up after the limit, so a stuck worker
// fails the test instead of hanging it. The condition is tested before the time, so one that
// already holds returns true at once. The steady clock is not affected by changes to the system
// time.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 120s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::unique_ptr<WordAutomation> NewDocument()
{
    auto word = WordAutomation::Create();
    word->AddDocument();
    return word;
}

// The number appears in both the lines and the notes, so a test can find each entry in the XML and
// check that its notes follow its heading.
ReportEntryText Entry(int number)
{
    ReportEntryText text;
    text.lines = fmt::format("Scan ID: #{}\n\n", number);
    text.notes = fmt::format("note {}", number);
    return text;
}

Image Picture(int width, int height)
{
    Image image(width, height, 3, Image::kUnsigned8);
    std::memset(image.GetData(), 0x80, image.GetByteSize());
    return image;
}

// word/document.xml of a saved report.
std::string SavedXml(const std::string& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    // Records a failure without ending the test. The ASSERT macros cannot be used here because
    // they return without a value, and this function returns a string.
    if (archive == nullptr)
    {
        ADD_FAILURE() << path << " does not open as a zip archive (code " << code << ")";
        return {};
    }
    std::string xml;
    zip_stat_t stat;
    // If the archive has no such member, the result stays empty and the caller's searches fail.
    if (zip_stat(archive, "word/document.xml", 0, &stat) == 0)
        if (zip_file_t* file = zip_fopen(archive, "word/document.xml", 0))
        {
            // The buffer gets its full uncompressed size first, because zip_fread writes straight
            // into it and does not grow it.
            xml.resize(stat.size);
            zip_fread(file, xml.data(), stat.size);
            zip_fclose(file);
        }
    zip_close(archive);
    return xml;
}

TEST(ReportWorker, EntriesHandedOverWhileItWritesComeOutInOrderWithTheirPictures)
{
    test::TempDir folder;
    test::LogCapture log;
    ReportWorker worker(NewDocument(), folder / "Reports", {"2024-03-19 14:05:09", "", ""});
    for (int number = 1; number <= 6; ++number)
        // The third entry's first picture has no pixels: it is left out.
        worker.AddEntry(Entry(number),
                        number == 3 ? std::vector<Image>{Image(0, 0, 3, Image::kUnsigned8), Picture(30, 10)}
                                    : std::vector<Image>{Picture(40, 20), Picture(30, 10)});
    EXPECT_LE(worker.GetEntriesWaiting() + worker.GetEntriesWritten(), 6u);
    worker.Finish();
    // Nothing is taken once the report is finishing.
    worker.AddEntry(Entry(7), {Picture(40, 20)});
    // The outcome is read only after this wait, since the worker fills it in on its own thread.
    ASSERT_TRUE(WaitFor([&] { return worker.IsDone(); }));

    EXPECT_EQ(worker.GetEntriesWritten(), 6u);
    EXPECT_EQ(worker.GetEntriesWaiting(), 0u);
    const ReportWorker::Outcome& outcome = worker.GetOutcome();
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(std::filesystem::path(outcome.path).parent_path(), std::filesystem::path(folder / "Reports"));
    EXPECT_TRUE(log.Contains(fmt::format("The report was saved as \"{}\".", outcome.path))) << log.Text();
    EXPECT_TRUE(log.Contains("Report: a picture could not be inserted")) << log.Text();

    const std::string xml = SavedXml(outcome.path);
    // The saved file must equal the document in memory, so the text checks below hold for both.
    EXPECT_EQ(xml, worker.GetWord().GetDocument()->GetDocumentXml());
    EXPECT_NE(xml.find("Template generated on 2024-03-19 14:05:09"), std::string::npos);
    // Each heading must lie behind the previous one, and its note behind the heading. Numbers stay
    // below 10, so a search for "#1" cannot hit "#10".
    std::size_t last = 0;
    for (int number = 1; number <= 6; ++number)
    {
        const std::size_t at = xml.find(fmt::format("Scan ID: #{}", number));
        ASSERT_NE(at, std::string::npos) << number;
        EXPECT_GT(at, last) << number;
        EXPECT_LT(at, xml.find(fmt::format("note {}", number))) << number;
        last = at;
    }
    EXPECT_EQ(xml.find("Scan ID: #7"), std::string::npos);
    // Six entries with two pictures each make 12, less the one without pixels.
    EXPECT_EQ(worker.GetWord().GetDocument()->GetPictureCount(), 11u);
}

TEST(ReportWorker, GoneBeforeItWasFinishedItSavesWhatItWasHandedAndSaysWhere)
{
    test::TempDir folder;
    test::LogCapture log;
    {
        // The inner scope destroys the worker without a call to Finish. The folder is listed
        // straight afterwards, so the destructor has to wait until the report is saved.
        ReportWorker worker(NewDocument(), folder / "Reports", {"2024-03-19 14:05:09", "", ""});
        worker.AddEntry(Entry(1), {Picture(40, 20)});
        worker.AddEntry(Entry(2), {});
    }
    std::vector<std::string> saved;
    for (const auto& file : std::filesystem::directory_iterator(folder / "Reports"))
        saved.push_back(file.path().string());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(log.Contains(fmt::format("The report was saved as \"{}\".", saved.front()))) << log.Text();
    const std::string xml = SavedXml(saved.front());
    EXPECT_NE(xml.find("Scan ID: #1"), std::string::npos);
    EXPECT_NE(xml.find("Scan ID: #2"), std::string::npos);
    EXPECT_NE(xml.find("Template generated on"), std::string::npos);
}

TEST(ReportWorker, AFolderThatCannotBeMadeIsReportedWithItsPath)
{
    test::TempDir folder;
    // A plain file takes the name that the worker needs for its folder, so the folder cannot be
    // created. The stream is a temporary and closes at once.
    std::ofstream(folder / "Reports") << "in the way";
    test::LogCapture log;
    ReportWorker worker(NewDocument(), folder / "Reports", {});
    worker.AddEntry(Entry(1), {});
    worker.Finish();
    ASSERT_TRUE(WaitFor([&] { return worker.IsDone(); }));
    EXPECT_EQ(worker.GetOutcome().path, "");
    // The slash binds tighter than the plus signs, so the folder path is joined first and then
    // placed between the quotes.
    EXPECT_NE(worker.GetOutcome().error.find("The report could not be saved in \"" + folder / "Reports" + "\""),
              std::string::npos)
        << worker.GetOutcome().error;
    EXPECT_TRUE(log.Contains(worker.GetOutcome().error)) << log.Text();
    // Entries count as written once they are in the document, so a failed save does not lower the
    // number.
    EXPECT_EQ(worker.GetEntriesWritten(), 1u);
}

} // namespace
} // namespace qel
