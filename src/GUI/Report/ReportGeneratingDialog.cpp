#include "GUI/Report/ReportGeneratingDialog.h"

#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
#include "App/Report/ReportPreview.h"
#include "App/Report/ReportWorker.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dialogs/OpenOnDesktop.h"
#include "GUI/Dips.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Filesystem/Locations.h"

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace qel {

namespace {

// The pause after a step that did something, and the one after a step that
// found nothing to do yet. Each step is started afresh after the last one
// ended, so that the window draws itself and takes the user's clicks in
// between however long the steps take.
constexpr int StepMilliseconds = 1;
constexpr int PollMilliseconds = 5;
// Entries drawn ahead of the document's writer: enough to keep it busy,
// few enough that their pictures do not pile up in memory.
constexpr std::size_t EntriesAhead = 2;

} // namespace

ReportGeneratingDialog::ReportGeneratingDialog(wxWindow* parent, Project* project,
                                               const std::set<std::uint64_t>* selection,
                                               ReportDialogServices services)
    : m_services(std::move(services))
{
    if (m_services.reportsFolder.empty())
        m_services.reportsFolder = (std::filesystem::path(GetAppDataDirectory()) / "Reports").string();
    if (!m_services.openFile)
        m_services.openFile = [](const std::string& path) {
            OpenOnDesktop(path, "The report", "It is saved there as a .docx file, which any word processor opens.");
        };
    if (!m_services.showError)
        m_services.showError = [this](const std::string& message) {
            wxMessageBox(FromUtf8(message), "Ravelin", wxOK | wxICON_ERROR, this);
        };

    // Asked before the window exists, so that a failed start leaves nothing
    // on screen.
    std::unique_ptr<WordAutomation> word = WordAutomation::Create();
    word->AddDocument();
    if (word->GetStatus() != WordAutomation::StatusSuccess)
        throw std::runtime_error(FailureText);
    word->SetVisible(true);

    static const std::set<std::uint64_t> none;
    if (project)
        CollectReportEntries(m_entries, project->GetRoot(), selection ? *selection : none);
    // From here on the document is the worker's, which writes the title
    // page at once.
    m_worker = std::make_unique<ReportWorker>(std::move(word), m_services.reportsFolder,
                                              ReportWriter::DescribeTitle(m_entries, std::chrono::system_clock::now()));

    Create(parent, wxID_ANY, "Report Generator", wxPoint(0, 0), wxSize(0, 0),
           wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->SetMinSize(Dips(*this, 400, 300));
    outer->AddSpacer(8);
    outer->Add(inner, 0);
    inner->AddSpacer(8);
    inner->Add(new wxStaticText(this, wxID_ANY, "Exporting Data"), 0);
    m_viewWindow = new ScanViewWindow(this, nullptr);
    m_viewWindow->SetMinSize(Dips(*this, 300, 200));
    inner->Add(m_viewWindow, 1, wxEXPAND);
    ShowPreview();
    inner->AddSpacer(32);
    inner->Add(new wxStaticText(this, wxID_ANY, "Progress"), 0);
    m_progressLabel = new wxStaticText(this, wxID_ANY, "0%");
    inner->Add(m_progressLabel, 0, wxEXPAND);
    inner->AddSpacer(4);
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    inner->Add(m_gauge, 0);
    inner->AddSpacer(32);
    // The dialog holds the program's input, over the properties dialog and
    // its stop, while a scan may move an arm: under the progress, as in the
    // other progress windows, with room below it.
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    inner->Add(m_stop, 0, wxBOTTOM, Dips(*this, 8));
    m_stop->FollowOffer([this] {
        Layout();
        Fit();
    });
    SetSizer(outer);

    Layout();
    Fit();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { BeginSaving(wxID_CANCEL); });
    m_timer.SetOwner(this);
    Bind(wxEVT_TIMER, &ReportGeneratingDialog::OnTimer, this, m_timer.GetId());
    ScheduleStep(StepMilliseconds);
}

ReportGeneratingDialog::~ReportGeneratingDialog()
{
    m_timer.Stop();
    // Before the views it waits on go; the worker then saves what it was
    // handed as it goes.
    m_pictures.reset();
}

const WordAutomation& ReportGeneratingDialog::GetWord() const
{
    return m_worker->GetWord();
}

void ReportGeneratingDialog::ShowPreview()
{
    m_viewWindow->SetScanDataEntry(GetReportPreviewEntry());
}

void ReportGeneratingDialog::ScheduleStep(int milliseconds)
{
    m_timer.StartOnce(milliseconds);
}

void ReportGeneratingDialog::OnTimer(wxTimerEvent&)
{
    Step();
}

void ReportGeneratingDialog::Step()
{
    if (m_finished)
        return;
    ShowProgress();
    if (m_saving)
    {
        if (m_worker->IsDone())
            Finish();
        else
            ScheduleStep(PollMilliseconds);
        return;
    }
    if (!m_pictures)
    {
        if (m_nextEntry >= m_entries.size())
            BeginSaving(wxID_OK);
        else if (m_worker->GetEntriesWaiting() >= EntriesAhead)
            ScheduleStep(PollMilliseconds);
        else
        {
            BeginEntry();
            ScheduleStep(StepMilliseconds);
        }
        return;
    }
    switch (m_pictures->Next([this](Image image) { m_drawn.push_back(std::move(image)); }))
    {
    case ReportPictures::Step::Waiting:
        ScheduleStep(PollMilliseconds);
        return;
    case ReportPictures::Step::Drawn:
        break;
    case ReportPictures::Step::Done:
        m_pictures.reset();
        m_worker->AddEntry(std::move(m_text), std::move(m_drawn));
        m_text = {};
        m_drawn.clear();
        ++m_nextEntry;
        break;
    }
    ScheduleStep(StepMilliseconds);
}

void ReportGeneratingDialog::BeginEntry()
{
    const ReportEntry& entry = m_entries[m_nextEntry];
    m_text = ReportWriter::DescribeEntry(entry, m_lastNode.get());
    if (entry.node)
        m_lastNode = entry.node;
    m_drawn.clear();
    m_viewWindow->SetNode(entry.node);
    if (const auto* scan = entry.GetScan())
        m_viewWindow->SetScanDataEntry(*scan);
    else if (const auto* comparison = entry.GetComparison())
        m_viewWindow->SetComparisonData(*comparison);
    else
    {
        // Nothing to show: its text alone.
        m_worker->AddEntry(std::move(m_text), {});
        m_text = {};
        ++m_nextEntry;
        return;
    }
    m_pictures.emplace(*m_viewWindow);
}

void ReportGeneratingDialog::BeginSaving(int code)
{
    if (m_saving || m_finished)
        return;
    m_saving = true;
    m_endCode = code;
    // An entry half drawn is left out whole.
    m_pictures.reset();
    m_drawn.clear();
    m_worker->Finish();
    ScheduleStep(PollMilliseconds);
}

void ReportGeneratingDialog::Finish()
{
    m_finished = true;
    m_timer.Stop();
    ShowProgress();
    const ReportWorker::Outcome& outcome = m_worker->GetOutcome();
    if (outcome.path.empty())
        m_services.showError(outcome.error);
    else
    {
        m_reportPath = outcome.path;
        m_services.openFile(m_reportPath);
    }
    if (IsModal())
        EndModal(m_endCode);
    else
    {
        SetReturnCode(m_endCode);
        Hide();
    }
}

void ReportGeneratingDialog::ShowProgress()
{
    // "0%" until the first entry is written.
    const std::size_t written = m_worker->GetEntriesWritten();
    if (written == m_shownWritten)
        return;
    m_shownWritten = written;
    m_gauge->SetValue(ReportWriter::Percent(written, m_entries.size()));
    m_progressLabel->SetLabel(FromUtf8(ReportWriter::ProgressText(written, m_entries.size())));
}

} // namespace qel
