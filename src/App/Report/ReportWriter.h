#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Report/ReportEntry.h"

namespace qel {

class Image;
class Node;
class WordAutomation;

// The text of a report of scans and comparisons, written into a word
// processor document: the title page, then per entry its node's heading
// (once per run of entries of one node), the entry's own lines, its
// pictures and its notes, each entry on a page of its own. The pictures come
// from whoever shows the entries.
class ReportWriter
{
public:
    // Sizes of the pictures a report holds, in pixels.
    static constexpr int PictureWidth = 1200;
    static constexpr int SpatialPictureHeight = 600;
    static constexpr int SpectralPictureHeight = 300;

    explicit ReportWriter(WordAutomation& word) : m_word(word) {}

    // Title, the time of `now`, the fields, the positioner and instrument of
    // the first entry when that is a scan, then a page break.
    void WriteTitlePage(const std::vector<ReportEntry>& entries, std::chrono::system_clock::time_point now);
    // The node's heading when the node differs from the last entry's, then
    // the entry's lines.
    void BeginEntry(const ReportEntry& entry);
    void AddPicture(const Image& image);
    // The notes and a page break.
    void EndEntry();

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
    std::shared_ptr<Node> m_node;
    std::string m_notes;
};

} // namespace qel
