#pragma once

#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>

#include "RVL/App/Data/ProbeCompensation.h"

class wxButton;
class wxCheckBox;
class wxComboBox;

namespace qel {

class DataViewOptions;
class ExportPrompts;
class IScanData;
class Node;
struct CsvExportOptions;

// Exports one stored scan as a CSV file: collects the options, checks the
// size of large exports, asks for the file and hands everything to the CSV
// writer. The caller shows it modally; it ends with OK after a successful
// export and stays open after any failure, so the user can try again.
class ExportToCSVDialog : public wxDialog
{
public:
    // `node` may be null. Compensation tables are looked up through
    // `findCompensation`; prompts go through `prompts` (null: the toolkit's).
    ExportToCSVDialog(wxWindow* parent, std::shared_ptr<Node> node, std::shared_ptr<IScanData> data,
                      std::shared_ptr<DataViewOptions> viewOptions,
                      CompensationFinder findCompensation = &FindCompensation, ExportPrompts* prompts = nullptr);
    ~ExportToCSVDialog() override;

    // Whether the scan list offers the export for this data.
    static bool CanExport(const IScanData& data);

    // The Export button.
    void ExportToFile();

    wxCheckBox* GetMetadataBox() const { return m_metadata; }
    wxComboBox* GetUnitBox() const { return m_unit; }
    wxCheckBox* GetCompensationBox() const { return m_compensation; }
    wxButton* GetExportButton() const { return m_export; }
    wxButton* GetCloseButton() const { return m_close; }

private:
    // False when the user declines an export beyond spreadsheet limits.
    bool ConfirmRowCount(bool powerSumOnly);
    // The id of the table the export is to apply, empty when the scan names
    // none; nothing when the export applies no table.
    std::optional<std::string> CompensationIdToApply() const;
    CsvExportOptions CollectOptions(const ProbeCompensation* compensation) const;
    void WriteFile(const std::string& path, const ProbeCompensation* compensation);

    std::shared_ptr<Node> m_node;
    std::shared_ptr<IScanData> m_data;
    std::shared_ptr<DataViewOptions> m_viewOptions;
    std::string m_scanName;
    CompensationFinder m_findCompensation;
    ExportPrompts& m_prompts;
    bool m_compensationUnavailable = false;

    wxCheckBox* m_metadata = nullptr;
    wxComboBox* m_unit = nullptr;
    wxCheckBox* m_compensation = nullptr;
    wxButton* m_export = nullptr;
    wxButton* m_close = nullptr;
};

} // namespace qel
