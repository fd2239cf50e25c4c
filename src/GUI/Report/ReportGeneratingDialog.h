#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "App/Report/ReportEntry.h"
#include "GUI/Report/ReportDialogServices.h"

class wxGauge;
class wxStaticText;

namespace qel {

class Node;
class Project;
class ReportWriter;
class ScanViewWindow;
class WordAutomation;

// Writes a report of the chosen scans and comparisons of a project while
// the user watches: the title page at once, then one entry per timer tick,
// each shown in the dialog's own scan view window and drawn from there into
// the document. At the end, or when the user closes it early, the document
// is saved into the reports folder and opened with the desktop's program;
// a document that cannot be saved is reported with its path and the
// reason. GUI thread only.
class ReportGeneratingDialog : public wxDialog
{
public:
    static constexpr const char* FailureText = "An error occurred while trying to generate the report.";

    // `project` and `selection` (scan and comparison ids) must outlive the
    // dialog. Throws std::runtime_error with FailureText when there is no
    // document to write to.
    ReportGeneratingDialog(wxWindow* parent, Project* project, const std::set<std::uint64_t>* selection,
                           ReportDialogServices services = {});
    ~ReportGeneratingDialog() override;

    // Writes the next entry, or finishes the report when none is left.
    void OnTimer(wxTimerEvent& event);

    const std::vector<ReportEntry>& GetEntries() const noexcept { return m_entries; }
    ScanViewWindow* GetViewWindow() const noexcept { return m_viewWindow; }
    wxStaticText* GetProgressLabel() const noexcept { return m_progressLabel; }
    wxGauge* GetGauge() const noexcept { return m_gauge; }
    const WordAutomation& GetWord() const noexcept { return *m_word; }
    bool IsFinished() const noexcept { return m_finished; }
    // Where the document was saved; empty before and when it could not be.
    const std::string& GetReportPath() const noexcept { return m_reportPath; }

private:
    void ShowPreview();
    void WriteEntry(const ReportEntry& entry);
    // Saves and opens the document once, then ends the dialog with `code`.
    void Finish(int code);
    void Save();

    Project* m_project = nullptr;
    const std::set<std::uint64_t>* m_selection = nullptr;
    ReportDialogServices m_services;
    std::unique_ptr<WordAutomation> m_word;
    std::unique_ptr<ReportWriter> m_writer;
    std::size_t m_nextEntry = 0;
    std::vector<ReportEntry> m_entries;
    ScanViewWindow* m_viewWindow = nullptr;
    wxStaticText* m_progressLabel = nullptr;
    wxGauge* m_gauge = nullptr;
    wxTimer m_timer;
    bool m_finished = false;
    std::string m_reportPath;
};

} // namespace qel
