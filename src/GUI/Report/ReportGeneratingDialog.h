#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "App/Report/ReportEntry.h"
#include "App/Report/ReportWriter.h"
#include "GUI/Report/ReportDialogServices.h"
#include "GUI/Report/ReportPictures.h"
#include "RVL/Image/Image.h"

class wxGauge;
class wxStaticText;

namespace qel {

class EmergencyStopPanel;
class Node;
class Project;
class ReportWorker;
class ScanViewWindow;
class WordAutomation;

// Writes a report of the chosen scans and comparisons of a project while
// the user watches: each entry is shown in the dialog's own scan view
// window and its pictures drawn from there, a step at a time, while a
// worker thread writes the document and encodes the pictures. The window's
// thread stays free meanwhile: the dialog shows its progress, and, since it
// holds the program's input while an arm may move, an EMERGENCY STOP of its
// own while a registered device offers one. At the end, or when the user
// closes it early, the document is saved into the reports folder with
// every entry drawn until then and opened with the desktop's program; a
// document that cannot be saved is reported with its path and the reason.
// GUI thread only.
class ReportGeneratingDialog : public wxDialog
{
public:
    static constexpr const char* FailureText = "An error occurred while trying to generate the report.";

    // `project` and `selection` (scan and comparison ids) are read in the
    // constructor only. Throws std::runtime_error with FailureText when
    // there is no document to write to.
    ReportGeneratingDialog(wxWindow* parent, Project* project, const std::set<std::uint64_t>* selection,
                           ReportDialogServices services = {});
    // Gone before the end, it still saves what was drawn, and logs where.
    ~ReportGeneratingDialog() override;

    // One step of the report: the next entry shown, a picture drawn or an
    // entry handed to the worker; or, once the document is saved, the end.
    void OnTimer(wxTimerEvent& event);

    const std::vector<ReportEntry>& GetEntries() const noexcept { return m_entries; }
    ScanViewWindow* GetViewWindow() const noexcept { return m_viewWindow; }
    wxStaticText* GetProgressLabel() const noexcept { return m_progressLabel; }
    wxGauge* GetGauge() const noexcept { return m_gauge; }
    EmergencyStopPanel* GetEmergencyStop() const noexcept { return m_stop; }
    // The document, once finished.
    const WordAutomation& GetWord() const;
    bool IsFinished() const noexcept { return m_finished; }
    // Where the document was saved; empty before and when it could not be.
    const std::string& GetReportPath() const noexcept { return m_reportPath; }

private:
    void ShowPreview();
    void Step();
    // Shows the next entry and starts on its pictures.
    void BeginEntry();
    // Takes no more entries; the dialog ends with `code` once the document
    // is saved.
    void BeginSaving(int code);
    // Reports where the document went, then ends the dialog.
    void Finish();
    void ShowProgress();
    void ScheduleStep(int milliseconds);

    ReportDialogServices m_services;
    std::unique_ptr<ReportWorker> m_worker;
    std::vector<ReportEntry> m_entries;
    std::size_t m_nextEntry = 0;
    // The node of the entry handed over last: its heading is not repeated.
    std::shared_ptr<Node> m_lastNode;
    // The entry being drawn: its text, its pictures so far and what takes
    // the rest.
    std::optional<ReportPictures> m_pictures;
    ReportEntryText m_text;
    std::vector<Image> m_drawn;

    ScanViewWindow* m_viewWindow = nullptr;
    wxStaticText* m_progressLabel = nullptr;
    wxGauge* m_gauge = nullptr;
    EmergencyStopPanel* m_stop = nullptr;
    std::size_t m_shownWritten = 0;
    wxTimer m_timer;
    bool m_saving = false;
    int m_endCode = wxID_OK;
    bool m_finished = false;
    std::string m_reportPath;
};

} // namespace qel
