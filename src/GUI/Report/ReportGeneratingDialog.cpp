#include "GUI/Report/ReportGeneratingDialog.h"

#include "App/Node/RootNode.h"
#include "App/Project/Project.h"
#include "App/Report/ReportPreview.h"
#include "App/Report/ReportWriter.h"
#include "GUI/Dialogs/OpenOnDesktop.h"
#include "GUI/Dips.h"
#include "GUI/Report/ReportPictures.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"
#include "RVL/Image/Image.h"

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace qel {

ReportGeneratingDialog::ReportGeneratingDialog(wxWindow* parent, Project* project,
                                               const std::set<std::uint64_t>* selection,
                                               ReportDialogServices services)
    : m_project(project), m_selection(selection), m_services(std::move(services)), m_word(WordAutomation::Create())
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
    m_word->AddDocument();
    if (m_word->GetStatus() != WordAutomation::StatusSuccess)
        throw std::runtime_error(FailureText);

    Create(parent, wxID_ANY, "Report Generator", wxPoint(0, 0), wxSize(0, 0),
           wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);

    static const std::set<std::uint64_t> none;
    if (m_project)
        CollectReportEntries(m_entries, m_project->GetRoot(), m_selection ? *m_selection : none);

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
    SetSizer(outer);

    m_word->SetVisible(true);
    m_writer = std::make_unique<ReportWriter>(*m_word);
    m_writer->WriteTitlePage(m_entries, std::chrono::system_clock::now());

    Layout();
    Fit();
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(wxID_CANCEL); });
    m_timer.SetOwner(this);
    Bind(wxEVT_TIMER, &ReportGeneratingDialog::OnTimer, this, m_timer.GetId());
    m_timer.Start(1);
}

ReportGeneratingDialog::~ReportGeneratingDialog()
{
    m_timer.Stop();
}

void ReportGeneratingDialog::ShowPreview()
{
    m_viewWindow->SetScanDataEntry(GetReportPreviewEntry());
}

void ReportGeneratingDialog::OnTimer(wxTimerEvent&)
{
    if (m_finished)
        return;
    if (m_nextEntry >= m_entries.size())
    {
        Finish(wxID_OK);
        return;
    }

    m_viewWindow->Freeze();
    WriteEntry(m_entries[m_nextEntry]);
    m_viewWindow->Thaw();

    ++m_nextEntry;
    m_gauge->SetValue(ReportWriter::Percent(m_nextEntry, m_entries.size()));
    m_progressLabel->SetLabel(ReportWriter::ProgressText(m_nextEntry, m_entries.size()));
}

void ReportGeneratingDialog::WriteEntry(const ReportEntry& entry)
{
    m_writer->BeginEntry(entry);
    m_viewWindow->SetNode(entry.node);
    if (const auto* scan = entry.GetScan())
        m_viewWindow->SetScanDataEntry(*scan);
    else if (const auto* comparison = entry.GetComparison())
        m_viewWindow->SetComparisonData(*comparison);
    else
    {
        m_writer->EndEntry();
        return;
    }
    TakeReportPictures(*m_viewWindow, [this](const Image& image) { m_writer->AddPicture(image); });
    m_writer->EndEntry();
}

void ReportGeneratingDialog::Finish(int code)
{
    m_timer.Stop();
    if (!m_finished)
    {
        m_finished = true;
        Save();
    }
    if (IsModal())
        EndModal(code);
    else
    {
        SetReturnCode(code);
        Hide();
    }
}

void ReportGeneratingDialog::Save()
{
    const std::filesystem::path folder(m_services.reportsFolder);
    try
    {
        fs::MakeDirectory(folder.string());
    }
    catch (const Error& error)
    {
        m_services.showError(
            fmt::format("The report could not be saved in \"{}\": {}", folder.string(), error.what()));
        return;
    }
    const std::filesystem::path path = ReportWriter::MakeReportPath(folder, std::chrono::system_clock::now());
    if (!m_word->Save(path))
    {
        m_services.showError(m_word->GetErrorText());
        return;
    }
    m_reportPath = path.string();
    m_services.openFile(m_reportPath);
}

} // namespace qel
