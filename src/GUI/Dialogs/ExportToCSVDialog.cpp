/*
 * Lets the user choose options for one scan and writes it to a CSV file. A click on Export runs
 * ExportToFile, which goes through the checks that can still call the export off: empty data, a
 * missing compensation table, too many rows, no file name. Only then does WriteFile open the file
 * and hand it, with the collected options, to CsvExporter. The export runs inside the button's
 * handler, so BusyState shows the wait and locks both buttons meanwhile. Success closes the
 * dialog; the other outcomes leave it open for another try.
 */
#include "GUI/Dialogs/ExportToCSVDialog.h"

#include <exception>
#include <optional>
#include <shared_mutex>

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "App/Node/ScanNode.h"
#include "App/Node/TaskNode.h"
#include "App/Project/ScanListRows.h"
#include "GUI/Dialogs/ExportPrompts.h"
#include "GUI/RavelinApp/CompensationFolder.h"
#include "GUI/WxUtf8.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Export/CsvExporter.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Filesystem/File.h"

namespace qel {

namespace {

// Orthogonal power sums both probe orientations, which no single probe's
// correction describes.
bool IsCompensationUnavailable(const Node* node)
{
    const auto* scanNode = dynamic_cast<const ScanNode*>(node);
    return scanNode != nullptr && scanNode->orthogonalPower && scanNode->scannerParameters &&
           scanNode->scannerParameters->IsOrthogonal();
}

// The scan as its node's scan list tells it from the node's others, by its
// id ("Board #3"): they share the node's name, often their description and
// even the second they were made. The node's name alone for data that is
// none of its scans; empty without a node.
std::string ScanName(const Node* node, const IScanData* data)
{
    // The data is matched by address, not by content, since scans of one node can look alike. The
    // shared lock keeps the entry list from changing during the search.
    if (node == nullptr)
        return {};
    if (const auto* task = dynamic_cast<const TaskNode*>(node); task != nullptr && data != nullptr)
    {
        std::shared_lock lock(task->GetEntriesLock());
        for (const auto& [id, entry] : task->GetEntries())
            if (entry && entry->data.get() == data)
                return fmt::format("{} {}", node->GetName(), ScanRowLabel(id));
    }
    return node->GetName();
}

// Whatever ends the export, the dialog comes back usable.
class BusyState
{
public:
    // The label is saved in the initializer list, before the body overwrites it, so the destructor
    // can put it back.
    BusyState(wxDialog& dialog, wxButton& exportButton, wxButton& closeButton)
        : m_dialog(dialog), m_export(exportButton), m_close(closeButton), m_label(exportButton.GetLabel())
    {
        m_export.SetLabel("Exporting...");
        m_export.Disable();
        m_close.Disable();
        Repaint();
        m_cursor.emplace();
    }

    ~BusyState()
    {
        // Reset by hand because a member would otherwise be destroyed only after this body,
        // leaving the busy cursor up during the repaint.
        m_cursor.reset();
        m_export.SetLabel(m_label);
        m_export.Enable();
        m_close.Enable();
        Repaint();
    }

    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

private:
    void Repaint()
    {
        // Layout comes first because the changed label may need a different width. Update paints
        // at once: the export blocks the event loop, so a paint merely queued by Refresh would
        // appear only after it ended.
        m_dialog.Layout();
        m_dialog.Refresh();
        m_dialog.Update();
    }

    wxDialog& m_dialog;
    wxButton& m_export;
    wxButton& m_close;
    wxString m_label;
    std::optional<wxBusyCursor> m_cursor;
};

} // namespace

// The parameters are moved from, so the later initializers read the members instead. Members are
// initialized in the order of their declaration: m_node and m_data must stay declared before
// m_scanName and m_compensationUnavailable.
ExportToCSVDialog::ExportToCSVDialog(wxWindow* parent, std::shared_ptr<Node> node, std::shared_ptr<IScanData> data,
                                     std::shared_ptr<DataViewOptions> viewOptions, CompensationFinder findCompensation,
                                     ExportPrompts* prompts)
    : wxDialog(parent, wxID_ANY, "Export to CSV", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_node(std::move(node)), m_data(std::move(data)), m_viewOptions(std::move(viewOptions)),
      m_scanName(ScanName(m_node.get(), m_data.get())), m_findCompensation(std::move(findCompensation)),
      m_prompts(prompts ? *prompts : ExportPrompts::Toolkit()),
      m_compensationUnavailable(IsCompensationUnavailable(m_node.get()))
{
    // One dialog opens per highlighted scan: each says which it exports,
    // first, where a title cut short for the dialog's width still shows it.
    if (!m_scanName.empty())
        SetTitle(FromUtf8(m_scanName) + " - " + GetTitle());
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxStaticText(this, wxID_ANY, "Export Options");
    heading->SetFont(GetFont().Bold());
    column->Add(heading);
    column->AddSpacer(8);

    auto* grid = new wxFlexGridSizer(2, 2, 2);
    // The grid has two columns and fills row by row, so each call must add exactly a label and a
    // control.
    const auto addRow = [&](const char* label, wxWindow* control) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    };
    m_metadata = new wxCheckBox(this, wxID_ANY, wxEmptyString);
    addRow("Metadata", m_metadata);
    // The order matters: CollectOptions passes the selected index on, 0 for dBm and 1 for dBuV.
    // The read-only box with a preset selection keeps the index within these two.
    const wxString units[] = {"dBm", "dBuV"};
    m_unit = new wxComboBox(this, wxID_ANY, units[0], wxDefaultPosition, wxDefaultSize, 2, units, wxCB_READONLY);
    m_unit->SetSelection(0);
    m_unit->SetMinClientSize(wxSize(FromDIP(120), m_unit->GetBestSize().GetHeight()));
    addRow("Power unit", m_unit);
    m_compensation = new wxCheckBox(this, wxID_ANY, wxEmptyString);
    addRow("Enable compensation", m_compensation);
    grid->AddSpacer(0);
    column->Add(grid, 0, wxEXPAND);
    if (m_compensationUnavailable)
    {
        m_compensation->SetValue(false);
        m_compensation->Disable();
        m_compensation->SetToolTip("Probe compensation is unavailable when Orthogonal Power is enabled.");
    }

    column->AddSpacer(8);
    column->AddStretchSpacer();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_export = new wxButton(this, wxID_ANY, "Export");
    // wxDialog itself handles a button with wxID_CANCEL, and Escape with it, so no handler is
    // bound here.
    m_close = new wxButton(this, wxID_CANCEL, "Close");
    buttons->AddStretchSpacer();
    buttons->AddSpacer(4);
    buttons->Add(m_export);
    buttons->AddSpacer(4);
    buttons->Add(m_close);
    buttons->AddSpacer(4);
    column->Add(buttons, 0, wxEXPAND);
    column->AddSpacer(4);

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    outer->Add(column, 1, wxEXPAND | wxALL, 8);
    SetSizerAndFit(outer);

    m_export->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ExportToFile(); });
}

ExportToCSVDialog::~ExportToCSVDialog() = default;

bool ExportToCSVDialog::CanExport(const IScanData& data)
{
    return CsvExporter::CanExport(data);
}

bool ExportToCSVDialog::ConfirmRowCount(bool powerSumOnly)
{
    // The question comes only above the limit, not at it, and a "no" ends the export. Data of
    // neither type goes ahead unasked.
    if (const auto* combined = dynamic_cast<const CombinedScanData*>(m_data.get()))
    {
        const std::uint64_t rows = CsvExporter::CountRows(*combined, powerSumOnly);
        if (rows > CsvExporter::SpreadsheetRowLimit)
            return m_prompts.AskYesNo(this, CsvExporter::DescribeLargeExport(rows));
    }
    else if (const auto* spatial = dynamic_cast<const SpatialScanData*>(m_data.get()))
    {
        if (CsvExporter::CountRows(*spatial, powerSumOnly) > CsvExporter::SpreadsheetRowLimit)
            return m_prompts.AskYesNo(this, "This export may exceed Excel row limits. Continue with export?");
    }
    return true;
}

std::optional<std::string> ExportToCSVDialog::CompensationIdToApply() const
{
    // No value means that no table is to be applied. An empty id is a different answer: a table is
    // wanted but the scan names none, which ExportToFile reports as an error.
    if (!m_compensation->GetValue() || m_compensationUnavailable)
        return std::nullopt;
    const auto* analyzerData = dynamic_cast<const SAScanData*>(m_data.get());
    if (!analyzerData)
        return std::nullopt;
    return analyzerData->GetCompensationId();
}

CsvExportOptions ExportToCSVDialog::CollectOptions(const ProbeCompensation* compensation) const
{
    CsvExportOptions options;
    if (m_node)
    {
        options.nodeName = m_node->GetName();
        options.nodeType = std::string(m_node->GetDisplayName());
    }
    // Without view options, or with options of another kind, the cast gives null and cellSize
    // keeps its default.
    if (const auto* spatial = dynamic_cast<const ISpatialDataViewOptions*>(m_viewOptions.get()))
        options.cellSize = spatial->cellSize;
    options.metadata = m_metadata->GetValue();
    options.unitIndex = m_unit->GetSelection();
    options.compensationChecked = m_compensation->GetValue();
    options.compensationUnavailable = m_compensationUnavailable;
    // A plain pointer, not a copy: the table must stay alive until the export has finished.
    options.compensation = compensation;
    return options;
}

void ExportToCSVDialog::ExportToFile()
{
    if (!m_data || m_data->IsEmpty())
    {
        m_prompts.ShowMessage(this, "Cannot export empty scan data.", MessageIcon::Error);
        return;
    }
    // The table is wanted only when it is applied: an export of raw
    // amplitudes must not report a board whose table is not installed. One
    // that is wanted but cannot be had, since the scan names none or it is
    // not installed, stops the export before any file exists: its values
    // would be raw under a "Compensation: ON" heading.
    const ProbeCompensation* compensation = nullptr;
    if (const std::optional<std::string> id = CompensationIdToApply())
    {
        // An empty id or an unset finder skips the lookup and leaves the pointer null, so both end
        // in the same message as a table that is not found.
        if (!id->empty() && m_findCompensation)
            compensation = m_findCompensation(*id);
        if (compensation == nullptr)
        {
            m_prompts.ShowMessage(this, MissingCompensationMessage(*id, MissingCompensationUse::Export),
                                  MessageIcon::Error);
            return;
        }
    }
    const bool powerSumOnly = CsvExporter::IsInterleavedOrthogonal(*m_data);
    if (!ConfirmRowCount(powerSumOnly))
        return;

    const std::string path =
        m_prompts.AskCsvFileName(this, m_scanName, m_node ? m_node->GetName() : std::string("data"));
    // An empty path means the selector was cancelled. Nothing has been opened up to here, so
    // backing out at any earlier step touches no file.
    if (path.empty())
        return;
    WriteFile(path, compensation);
}

void ExportToCSVDialog::WriteFile(const std::string& path, const ProbeCompensation* compensation)
{
    // Optional, so that opening can fail in a try block of its own and the file can be let go
    // before a message box waits for the user.
    std::optional<File> file;
    try
    {
        file.emplace(path, FileMode::Write);
    }
    catch (const std::exception&)
    {
        m_prompts.ShowMessage(this, "Failed to write to file. Is it being used by another process?",
                              MessageIcon::Error);
        return;
    }

    CsvExportOutcome outcome = CsvExportOutcome::Written;
    {
        // The inner block ends the busy state before the closing messages, so they appear over a
        // dialog that is usable again.
        BusyState busy(*this, *m_export, *m_close);
        try
        {
            CsvExporter exporter(*file, CollectOptions(compensation));
            outcome = exporter.Export(*m_data);
        }
        catch (const std::exception& error)
        {
            // Unwinding has already destroyed the exporter, which was given this file, so nothing
            // still uses it here.
            file.reset();
            m_prompts.ShowMessage(this, error.what(), MessageIcon::Error);
            return;
        }
    }
    file.reset();

    // The dialog stays open, so the user can change the options or close it.
    if (outcome == CsvExportOutcome::NoPowerSumRecords)
    {
        m_prompts.ShowMessage(this, "No power-sum measurements available", MessageIcon::Information);
        return;
    }
    m_prompts.ShowMessage(this, "Data exported successfully.", MessageIcon::Information);
    SetReturnCode(wxID_OK);
    EndDialog(wxID_OK);
}

} // namespace qel
