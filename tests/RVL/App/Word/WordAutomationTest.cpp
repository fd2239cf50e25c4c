/*
 * Exercises the Word automation class through its public calls and judges it by the document XML
 * it builds and the package it saves. A typical test adds a document, sets the font, types text or
 * inserts pictures, and saves into a temporary folder. The saved file is then read back by tools
 * that share no code with the writer: libzip for the parts and python3 for the XML. Font setters
 * apply to text typed after them, so the order of calls in a test decides which runs it expects.
 * Problems are read from GetStatus and GetErrorText after the call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <zip.h>

#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using Parts = std::map<std::string, std::string>;

// Every part of a package, read back with the zip library.
Parts Unzip(const std::string& path)
{
    int code = 0;
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks, so a package with
    // contradictory headers already fails to open here.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr)
    {
        // The failure recorded here is not fatal. The caller gets an empty map, and its at() on a
        // part name then throws.
        ADD_FAILURE() << path << " does not open as a zip archive (code " << code << ")";
        return {};
    }
    Parts parts;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // stat.size is the uncompressed size, so the buffer holds the whole part, and zip_fread
        // must return exactly that many bytes.
        std::string bytes(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        if (file != nullptr)
        {
            EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
            zip_fclose(file);
        }
        // The name belongs to the archive; the map key is a copy, so it outlives zip_close.
        parts[stat.name] = std::move(bytes);
    }
    zip_close(archive);
    return parts;
}

// Whether every XML part of the package parses, with the standard library
// parser of python3.
void ExpectXmlParses(const std::string& path)
{
    // testzip checks the CRC of each member and returns None if all match. A failed assert or a
    // parse error ends python with a nonzero exit code before it prints the closing word.
    const std::string script = "import sys, zipfile, xml.dom.minidom\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "    assert z.testzip() is None\n"
                               "    for n in z.namelist():\n"
                               "        if n.endswith('.xml') or n.endswith('.rels'):\n"
                               "            xml.dom.minidom.parseString(z.read(n))\n"
                               "print('parsed')\n";
    // The skip returns from this helper only; the calling test goes on with its remaining checks.
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is not installed";
    const test::ChildResult result = test::RunChild({"/usr/bin/python3", "-c", script, path}, std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("parsed"), std::string::npos) << result.output;
}

Image Picture(int width, int height, std::uint8_t shade)
{
    Image image(width, height, 3, Image::kUnsigned8);
    // Fill takes a fraction of full scale: shade 200 becomes 200/255, and the report test expects
    // byte 200 back from the embedded PNG.
    image.Fill(static_cast<float>(shade) / 255.0f);
    return image;
}

// Counts matches that do not overlap, because the search resumes behind each one. The searched
// text must not be empty, or the position would never advance.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// googletest builds a new fixture for each test, so each one starts without a document and with
// its own folder.
class WordAutomationTest : public ::testing::Test
{
protected:
    std::unique_ptr<WordAutomation> word = WordAutomation::Create();
    test::TempDir dir;
};

TEST_F(WordAutomationTest, WritingBeforeADocumentGivesStatusThreeAndWritesNothing)
{
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);
    word->TypeText("lost");
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusNoDocument);
    word->SetFontSize(12);
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusNoDocument);
    EXPECT_FALSE(word->Save(dir / "none.docx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.docx"));

    // Adding a document clears the error status left by the refused calls. The text typed earlier
    // was dropped, not queued, as the last check shows.
    word->AddDocument();
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);
    word->TypeText("kept");
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);
    EXPECT_EQ(word->GetDocument()->GetDocumentXml().find("lost"), std::string::npos);
}

TEST_F(WordAutomationTest, ColoursPackRedIntoTheLowByteAndAreWrittenAsRgb)
{
    // Components are scaled by 255 and truncated: 0.5 gives 127.5, hence 127, and 255 + 127 * 256
    // = 32767.
    EXPECT_EQ(WordAutomation::PackColor(1.0f, 0.5f, 0.0f), 32767);
    EXPECT_EQ(WordColorHex(WordAutomation::PackColor(1.0f, 0.5f, 0.0f)), "FF7F00");
    EXPECT_EQ(WordAutomation::PackColor(0.3f, 0.3f, 0.3f), 76 + 76 * 256 + 76 * 65536);
    EXPECT_EQ(WordColorHex(WordAutomation::PackColor(0.3f, 0.3f, 0.3f)), "4C4C4C");
    // Blue sits in the highest byte of the packed number but comes last in the hex text, which
    // starts with red.
    EXPECT_EQ(WordColorHex(WordAutomation::PackColor(0.0f, 0.0f, 0.5f)), "00007F");
    // Out of range components cannot spill into their neighbours' bytes.
    EXPECT_EQ(WordColorHex(WordAutomation::PackColor(2.0f, -1.0f, 0.8f)), "FF00CC");
}

TEST_F(WordAutomationTest, ReportDocumentOpensWithItsHeadingsParagraphsAndPictures)
{
    word->AddDocument();
    word->SetFontName("Arial");
    word->SetFontSize(20);
    word->SetBold(true);
    word->SetFontColor(1.0f, 0.5f, 0.0f);
    word->TypeText("Rav");
    // Changing the colour in the middle of the word splits it into two runs, which the checks
    // below expect within one paragraph.
    word->SetFontColor(0.3f, 0.3f, 0.3f);
    word->TypeText("elin\n");
    word->SetFontSize(11);
    word->SetBold(false);
    word->SetFontColor(0.0f, 0.0f, 0.5f);
    word->TypeText("Node <A> & \"B\"\nFirst line\nSecond line\n");
    word->InsertPicture(Picture(1200, 300, 200));
    word->TypeText("\n");
    word->InsertPicture(Picture(100, 50, 10));
    word->InsertPageBreak();
    word->TypeText("After the break");
    const std::string path = dir / "report.docx";
    // Everything below reads the saved file, so a failed save has to end the test here.
    ASSERT_TRUE(word->Save(path)) << word->GetErrorText();
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);

    ExpectXmlParses(path);
    const Parts parts = Unzip(path);
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                             "word/_rels/document.xml.rels", "word/media/image1.png", "word/media/image2.png"})
        EXPECT_TRUE(parts.contains(name)) << name;
    const std::string& xml = parts.at("word/document.xml");

    // w:sz counts half points, so font size 20 is written as 40. The elements inside w:rPr follow
    // the order the schema prescribes.
    EXPECT_NE(xml.find(R"(<w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Arial" w:cs="Arial"/><w:b/>)"
                       R"(<w:bCs/><w:color w:val="FF7F00"/><w:sz w:val="40"/><w:szCs w:val="40"/></w:rPr>)"
                       R"(<w:t xml:space="preserve">Rav</w:t>)"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<w:color w:val="4C4C4C"/><w:sz w:val="40"/><w:szCs w:val="40"/></w:rPr>)"
                       R"(<w:t xml:space="preserve">elin</w:t></w:r></w:p>)"),
              std::string::npos);
    // Each "\n" ends a paragraph; the heading's two runs share one.
    EXPECT_NE(xml.find(R"(<w:color w:val="00007F"/><w:sz w:val="22"/><w:szCs w:val="22"/></w:rPr>)"
                       R"(<w:t xml:space="preserve">Node &lt;A&gt; &amp; &quot;B&quot;</w:t></w:r></w:p><w:p><w:r>)"),
              std::string::npos)
        << xml;
    // Five newlines were typed, which close five paragraphs. The sixth holds the second picture,
    // the page break and the closing text.
    EXPECT_EQ(Count(xml, "<w:p>"), 6u);
    EXPECT_EQ(Count(xml, R"(<w:br w:type="page"/>)"), 1u);
    // Only the two heading runs are bold, since SetBold(false) precedes the rest.
    EXPECT_EQ(Count(xml, "<w:b/>"), 2u);

    // 9525 EMU a pixel, the wide picture fitted to the text width.
    EXPECT_NE(xml.find(R"(<wp:extent cx="952500" cy="476250"/>)"), std::string::npos);
    // At 9525 EMU a pixel, 1200 pixels would need 11430000 EMU. The picture is reduced to the text
    // width instead, and its 4:1 shape makes the height a quarter of that.
    const std::int64_t width = WordDocument::TextWidthEmu;
    EXPECT_NE(xml.find(fmt::format(R"(<wp:extent cx="{}" cy="{}"/>)", width, width / 4)), std::string::npos) << xml;
    EXPECT_NE(parts.at("word/_rels/document.xml.rels").find(R"(Target="media/image2.png")"), std::string::npos);

    const std::string& png = parts.at("word/media/image1.png");
    const Image embedded = Image::LoadFromMemory(std::as_bytes(std::span(png.data(), png.size())));
    // Fitting to the page changes only the displayed extent; the embedded file keeps its full
    // pixel size.
    EXPECT_EQ(embedded.GetWidth(), 1200);
    EXPECT_EQ(embedded.GetHeight(), 300);
    ASSERT_NE(embedded.GetData(), nullptr);
    EXPECT_EQ(embedded.GetData()[0], 200);
}

TEST_F(WordAutomationTest, TextRoundTripsAsUtf8AndBadBytesCannotBreakTheXml)
{
    word->AddDocument();
    word->TypeText("Größe µV 日本 \xF0\x9F\x99\x82");
    word->TypeText("\nbad \xC3 byte, \xED\xA0\x80 surrogate, bell \x07 and tab\tkept");
    const std::string path = dir / "text.docx";
    ASSERT_TRUE(word->Save(path));
    ExpectXmlParses(path);
    const std::string xml = Unzip(path).at("word/document.xml");
    EXPECT_NE(xml.find("Größe µV 日本 \xF0\x9F\x99\x82"), std::string::npos);
    // The lone lead byte becomes one U+FFFD, and the encoded surrogate one for each of its three
    // bytes. The bell vanishes, leaving two spaces, because XML 1.0 does not allow it, while a tab
    // is allowed.
    EXPECT_NE(xml.find("bad \xEF\xBF\xBD byte, \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate, bell  and tab\tkept"),
              std::string::npos)
        << xml;
}

TEST_F(WordAutomationTest, PasteInsertsTheImageLastPutOnTheClipboard)
{
    word->AddDocument();
    Clipboard::SetImage(Picture(40, 30, 1));
    Clipboard::SetImage(Picture(64, 32, 2));
    word->Paste();
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);
    ASSERT_EQ(word->GetDocument()->GetPictureCount(), 1u);
    // 64 * 9525 = 609600 and 32 * 9525 = 304800, so this is the second image; the first would be
    // 381000 wide.
    EXPECT_NE(word->GetDocument()->GetDocumentXml().find(R"(<wp:extent cx="609600" cy="304800"/>)"),
              std::string::npos);
}

TEST_F(WordAutomationTest, AnUnwritableFileIsReportedWithItsNameAndStatusTwo)
{
    word->AddDocument();
    word->TypeText("report");
    // The parent folders do not exist, and Save is expected to fail instead of creating them.
    const std::string path = dir / "missing/Reports/report.docx";
    EXPECT_FALSE(word->Save(path));
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusNoDocumentCreated);
    EXPECT_NE(word->GetErrorText().find(path), std::string::npos) << word->GetErrorText();
    EXPECT_NE(word->GetErrorText().find("No such file or directory"), std::string::npos) << word->GetErrorText();
    EXPECT_FALSE(std::filesystem::exists(path));

    // The document is still there to be saved elsewhere.
    EXPECT_TRUE(word->Save(dir / "report.docx"));
    EXPECT_EQ(word->GetStatus(), WordAutomation::StatusSuccess);
}

TEST_F(WordAutomationTest, OfficeSuiteConvertsTheDocumentWhereInstalled)
{
    // The loop does not stop at the first match, so soffice is used when both are present.
    const char* office = nullptr;
    for (const char* candidate : {"/usr/bin/libreoffice", "/usr/bin/soffice"})
        if (std::filesystem::exists(candidate))
            office = candidate;
    if (office == nullptr)
        GTEST_SKIP() << "no office suite installed";
    word->AddDocument();
    word->TypeText("Heading\nText");
    word->InsertPicture(Picture(1200, 600, 90));
    const std::string path = dir / "convert.docx";
    ASSERT_TRUE(word->Save(path));
    // A profile inside the temporary folder keeps the conversion apart from the user's own office
    // settings and from an instance already running.
    const test::ChildResult result =
        test::RunChild({office, "--headless", "-env:UserInstallation=file://" + dir / "profile", "--convert-to", "pdf",
                        "--outdir", dir.Path(), path},
                       std::chrono::minutes(3));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The converter names its output after the source file, so convert.docx must yield
    // convert.pdf.
    EXPECT_TRUE(std::filesystem::exists(dir / "convert.pdf")) << result.output;
}

} // namespace
} // namespace qel
