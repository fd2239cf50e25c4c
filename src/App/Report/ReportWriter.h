#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Report/ReportEntry.h"

namespace qel {

class Image;
class Node;
class WordAutomation;

// What a report's title page says beyond its fixed text.
struct ReportTitleText
{
    // When the report was made, "%F %T" in local time.
    std::string generated;
    // "{model} - {manufacturer} ({serial})" of the positioner and of the
    // instrument of the first entry when that is a scan; empty: no line.
    std::string scanner;
    std::string analyzer;
};

// What a report says of one entry besides its pictures.
struct ReportEntryText
{
    // The node's name, kind and description; empty when the entry before
    // was of the same node.
    std::string heading;
    // The entry's id and, for a scan, its time; empty for an entry of
    // neither kind.
    std::string lines;
    // A scan's description; "-" for anything else.
    std::string notes = "-";
};

// The text of a report of scans and comparisons, written into a word
// processor document: the title page, then per entry its node's heading
// (once per run of entries of one node), the entry's own lines, its
// pictures and its notes, each entry on a page of its own. The texts are
// read from the project by Describe..., on the thread that owns the
// project, and are all the writer reads: the document may be written on
// another thread.
class ReportWriter
{
public:
    // Sizes of the pictures a report holds, in pixels.
    static constexpr int PictureWidth = 1200;
    static constexpr int SpatialPictureHeight = 600;
    static constexpr int SpectralPictureHeight = 300;

    explicit ReportWriter(WordAutomation& word) : m_word(word) {}

    // The time of `now`, and the positioner and instrument of the first
    // entry when that is a scan.
    static ReportTitleText DescribeTitle(const std::vector<ReportEntry>& entries,
                                         std::chrono::system_clock::time_point now);
    // `previous` is the node of the entry written before, if any.
    static ReportEntryText DescribeEntry(const ReportEntry& entry, const Node* previous);

    // Title, time, fields, devices, then a page break.
    void WriteTitlePage(const ReportTitleText& title);
    // The heading, the lines, the pictures in order, the notes and a page
    // break. A picture that cannot be inserted is left out and logged.
    void WriteEntry(const ReportEntryText& text, const std::vector<Image>& pictures);

    // "{percent}% ( {done} / {count} )", the percentage in whole numbers
    // rounded down.
    static int Percent(std::size_t done, std::size_t count);
    static std::string ProgressText(std::size_t done, std::size_t count);
    // "{folder}/Report-%Y%m%d-%H%M%S.docx" in local time; a second report of
    // the same second gets "-2", "-3", ... before the extension rather than
    // replacing the first.
    static std::filesystem::path MakeReportPath(const std::filesystem::path& folder,
                                                std::chrono::system_clock::time_point now);
    // "%F %T" in local time, whole seconds.
    static std::string FormatLocalTime(std::chrono::system_clock::time_point time);

private:
    void Font(int size, bool bold, float red, float green, float blue);

    WordAutomation& m_word;
};

} // namespace qel
