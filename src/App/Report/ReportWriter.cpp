/*
 * Turns report entries into plain texts and types those texts into the document. The Describe
 * functions read nodes and scans and return strings, while the Write methods use only those
 * strings and the pictures, which is what lets the two halves run on different threads. Formatting
 * is set on the document before each piece of text is typed, so the order of the calls matters.
 * The remaining helpers format progress, times and the file's path.
 */
#include "App/Report/ReportWriter.h"

#include "App/Node/Node.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Version.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <ctime>

namespace qel {

namespace {

// The text of a fixed 32-byte identity field: up to its first zero.
std::string FieldText(const std::array<char, 32>& field)
{
    // A text that fills all 32 bytes has no zero, so the size bounds the search.
    std::size_t length = 0;
    while (length < field.size() && field[length] != '\0')
        ++length;
    return std::string(field.data(), length);
}

std::tm LocalTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, whose shared result another thread could
    // overwrite.
    localtime_r(&seconds, &local);
    return local;
}

} // namespace

void ReportWriter::Font(int size, bool bold, float red, float green, float blue)
{
    m_word.SetFontSize(size);
    m_word.SetBold(bold);
    m_word.SetFontColor(red, green, blue);
}

ReportTitleText ReportWriter::DescribeTitle(const std::vector<ReportEntry>& entries,
                                            std::chrono::system_clock::time_point now)
{
    ReportTitleText title;
    title.generated = FormatLocalTime(now);
    // The first scan's devices stand for the whole report.
    if (!entries.empty())
        if (const auto* scan = entries.front().GetScan(); scan && *scan && (*scan)->data)
        {
            const IScanData& data = *(*scan)->data;
            const auto device = [](const DeviceIdentity& identity) {
                const std::string model = FieldText(identity.model);
                // Without a model the whole text is empty, even if a manufacturer or serial is
                // set, and the title page then leaves the line out.
                if (model.empty())
                    return std::string();
                return fmt::format("{} - {} ({})", model, FieldText(identity.manufacturer), FieldText(identity.serial));
            };
            title.scanner = device(data.scannerIdentity);
            title.analyzer = device(data.instrumentIdentity);
        }
    return title;
}

ReportEntryText ReportWriter::DescribeEntry(const ReportEntry& entry, const Node* previous)
{
    ReportEntryText text;
    // Nodes are compared by address, so two nodes of the same name each get a heading, and a node
    // that comes up again after another one gets its heading again.
    if (entry.node && entry.node.get() != previous)
        text.heading = fmt::format("Node: {}\nType: {}\nDescription:\n{}\n\n", entry.node->GetName(),
                                   entry.node->GetDisplayName(), entry.node->GetDescription());
    if (const auto* scan = entry.GetScan())
    {
        // A missing scan and a scan without data end up the same: null here, which gives empty
        // notes and "-" as the time. The conditional makes a temporary pointer, kept alive by the
        // reference until the block ends.
        const std::shared_ptr<IScanData>& data = *scan ? (*scan)->data : nullptr;
        text.notes = data ? data->GetDescription() : std::string();
        text.lines = fmt::format("Scan ID: #{}\nDate/Time: {}\n\n", entry.id,
                                 data ? FormatLocalTime(data->GetTime()) : std::string("-"));
    }
    else if (entry.GetComparison())
        text.lines = fmt::format("Comparison ID: #{}\n\n", entry.id);
    return text;
}

void ReportWriter::WriteTitlePage(const ReportTitleText& title)
{
    // Set only here; WriteEntry changes size, weight and colour but not the typeface.
    m_word.SetFontName("Arial");
    Font(24, true, 1.0f, 0.5f, 0.0f);
    m_word.TypeText("Rav");
    m_word.SetFontColor(0.3f, 0.3f, 0.3f);
    m_word.TypeText("elin");
    m_word.SetFontColor(0.0f, 0.0f, 0.0f);
    m_word.TypeText(" Report\n");

    Font(8, true, 0.8f, 0.8f, 0.8f);
    m_word.TypeText(fmt::format("Template generated on {}", title.generated));

    m_word.SetFontSize(12);
    m_word.SetFontColor(0.0f, 0.0f, 0.0f);
    // Sets the weight both ways on each call, so a field doesn't depend on what was typed before
    // it. The names begin with the line break, which puts each field on its own line.
    const auto field = [this](const std::string& name, const std::string& value) {
        m_word.SetBold(true);
        m_word.TypeText(name);
        m_word.SetBold(false);
        m_word.TypeText(value);
    };
    field("\nCompany:", " -");
    field("\nReporter:", " -");
    field("\nVersion: ", GetVersionString());
    if (!title.scanner.empty())
        field("\nScanner: ", title.scanner);
    if (!title.analyzer.empty())
        field("\nAnalyzer: ", title.analyzer);

    // WriteEntry ends with a break but doesn't begin with one, so the first entry needs this one
    // to start on a new page.
    m_word.InsertPageBreak();
}

void ReportWriter::WriteEntry(const ReportEntryText& text, const std::vector<Image>& pictures)
{
    if (!text.heading.empty())
    {
        m_word.SetFontSize(14);
        m_word.SetBold(false);
        m_word.SetFontColor(0.0f, 0.0f, 0.5f);
        m_word.TypeText(text.heading);
    }
    // Also undoes the heading's larger size and blue colour, which the lines and notes would
    // otherwise take on.
    Font(12, false, 0.0f, 0.0f, 0.0f);
    if (!text.lines.empty())
        m_word.TypeText(text.lines);
    // The try sits inside the loop, so one failed picture costs neither the later ones nor the
    // notes. Exceptions other than Error leave the method and the rest of the entry is not
    // written.
    for (const Image& picture : pictures)
        try
        {
            m_word.InsertPicture(picture);
        }
        catch (const Error& error)
        {
            // A gap rather than no report.
            LogWarning("Report: a picture could not be inserted: {}", error.what());
        }
    m_word.TypeText("\nNotes: ");
    m_word.TypeText(text.notes);
    m_word.TypeText("\n");
    m_word.InsertPageBreak();
}

int ReportWriter::Percent(std::size_t done, std::size_t count)
{
    // Nothing to do counts as complete, which also avoids dividing by zero. Multiplying comes
    // first because the division is in whole numbers: 2 of 3 gives 200 / 3 = 66, where 2 / 3 first
    // would give 0.
    return count == 0 ? 100 : static_cast<int>(done * 100 / count);
}

std::string ReportWriter::ProgressText(std::size_t done, std::size_t count)
{
    return fmt::format("{}% ( {} / {} )", Percent(done, count), done, count);
}

std::filesystem::path ReportWriter::MakeReportPath(const std::filesystem::path& folder,
                                                   std::chrono::system_clock::time_point now)
{
    const std::string stem = fmt::format("Report-{:%Y%m%d-%H%M%S}", LocalTime(now));
    std::filesystem::path path = folder / (stem + ".docx");
    std::error_code error;
    // The overload with an error code doesn't throw; when the check itself fails it returns false,
    // and the current name is taken as free.
    for (int copy = 2; std::filesystem::exists(path, error); ++copy)
        path = folder / fmt::format("{}-{}.docx", stem, copy);
    return path;
}

std::string ReportWriter::FormatLocalTime(std::chrono::system_clock::time_point time)
{
    return fmt::format("{:%F %T}", LocalTime(time));
}

} // namespace qel
