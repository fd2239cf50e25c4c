#pragma once

#include "GUI/FeatureSets/FeatureSetServices.h"
#include "RVL/KRT/KRTMapStore.h"

#include <wx/dialog.h>

#include <cstddef>
#include <optional>
#include <vector>

class wxCloseEvent;
class wxCommandEvent;
class wxPropertyGrid;
class wxPropertyGridEvent;

namespace qel {

// The stored SCPI feature sets, one row each, with View, Export and Delete
// as the choices of the row, and "New" to discover the set of another
// instrument. Closing asks the application to connect its devices again.
class FeatureSetListDialog : public wxDialog
{
public:
    FeatureSetListDialog(wxWindow* parent, FeatureSetServices services);

    void RefreshList();

    // The row commands, by the value of their choice.
    enum Command : int
    {
        View = 0,
        Delete = 1,
        Nothing = 2,
        Count = 3,
        Export = 4,
    };

private:
    void OnPropertyChanged(wxPropertyGridEvent& event);
    void RunCommand(std::size_t row, long command);
    void ViewFeatureSet(std::size_t row);
    void ExportFeatureSet(std::size_t row);
    void DeleteFeatureSet(std::size_t row);
    void OnNew(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    int Message(std::string_view text, long style);

    FeatureSetServices m_services;
    std::vector<KRTMapStoreKey> m_keys;
    wxPropertyGrid* m_grid = nullptr;
};

// The row index a property name "FSLN{n}" names, none for any other name.
std::optional<std::size_t> FeatureSetRowFromName(std::string_view name);

} // namespace qel
