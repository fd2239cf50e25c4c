#include "GUI/FeatureSets/FeatureSetListDialog.h"

#include "GUI/FeatureSets/DialogSupport.h"
#include "GUI/FeatureSets/FeatureSetDialog.h"
#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "GUI/FeatureSets/NewFeatureSetDialog.h"
#include "GUI/GrowToShow.h"
#include "GUI/WxUtf8.h"
#include "RVL/KRT/KRTFeatureSetExport.h"

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace qel {

namespace {

constexpr std::string_view kRowPrefix = "FSLN";
// The rows the list has room for at the desktop's normal text size, its
// category row included.
constexpr int kRowsInView = 6;
// Named by the menu item's own text: the connection programs of other
// systems do not exist here.
constexpr const char* kNoDevices =
    "No devices were reported by VISA. Please check that your device is connected, switched on and reachable "
    "(USB instruments need the system's usbtmc driver). If your device still doesn't appear, add its VISA address "
    "manually using the menu option Instrument \u2192 Add VISA Device Address...";

} // namespace

std::optional<std::size_t> FeatureSetRowFromName(std::string_view name)
{
    if (!name.starts_with(kRowPrefix) || name.size() == kRowPrefix.size())
        return std::nullopt;
    const std::string_view digits = name.substr(kRowPrefix.size());
    std::size_t row = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return row;
}

FeatureSetListDialog::FeatureSetListDialog(wxWindow* parent, FeatureSetServices services)
    : wxDialog(parent, wxID_ANY, "SCPI Feature Sets"), m_services(std::move(services))
{
    SetScaledClientSize(*this, 600, 400);
    const int wrap = GetClientSize().GetWidth() - 100;

    auto* inner = new wxBoxSizer(wxVERTICAL);
    for (const char* text :
         {"SCPI Feature Sets store information on how a device can be controlled using SCPI commands.",
          "The discovery process is used to find SCPI commands by querying the device.",
          "If your spectrum analyser is modified (for example, an option was added or removed), it is recommended "
          "to delete the feature set and run the discovery process again."})
    {
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->Wrap(wrap);
        inner->Add(label);
        inner->AddSpacer(8);
    }
    m_grid = new wxPropertyGrid(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "grid");
    inner->Add(m_grid, 1, wxEXPAND);
    inner->AddSpacer(4);
    auto* newRow = new wxBoxSizer(wxHORIZONTAL);
    auto* newButton = new wxButton(this, wxID_ANY, "New", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "new");
    newRow->Add(newButton);
    inner->Add(newRow, 0, wxEXPAND);
    inner->AddSpacer(8);
    auto* closeRow = new wxBoxSizer(wxHORIZONTAL);
    closeRow->AddStretchSpacer();
    auto* closeButton =
        new wxButton(this, wxID_ANY, "Close", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "close");
    closeRow->Add(closeButton);
    inner->Add(closeRow, 0, wxEXPAND);

    SetFramedSizer(*this, inner);

    m_grid->Bind(wxEVT_PG_CHANGED, &FeatureSetListDialog::OnPropertyChanged, this);
    newButton->Bind(wxEVT_BUTTON, &FeatureSetListDialog::OnNew, this);
    closeButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // Escape closes the dialog as Close does. The toolkit's own Escape
    // presses the dialog's cancel or escape button, and the toolkit's close
    // handling presses that same button again: Close, which asks to close,
    // cannot be it.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            Close();
        else
            event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, &FeatureSetListDialog::OnClose, this);

    RefreshList();
    // The texts above push the list down, the further the larger the
    // desktop's text: it keeps room for its first rows, and the dialog grows
    // to hold it.
    m_grid->SetMinSize(wxSize(-1, m_grid->GetRowHeight() * kRowsInView));
    GrowToShow(*this);
}

void FeatureSetListDialog::RefreshList()
{
    KRTMapStore& store = m_services.Store();
    m_keys = store.GetKeys();
    std::ranges::sort(m_keys, [](const KRTMapStoreKey& a, const KRTMapStoreKey& b) {
        return std::tie(a.manufacturer, a.serial_id) < std::tie(b.manufacturer, b.serial_id);
    });

    m_grid->Freeze();
    m_grid->Clear();
    m_grid->SetColumnCount(2);
    m_grid->Append(new wxPropertyCategory(fmt::format("SCPI Feature Sets ({})", m_keys.size())));
    for (std::size_t i = 0; i < m_keys.size(); ++i)
    {
        const KRTMapStoreKey& key = m_keys[i];
        const auto entry = store.Find(key.manufacturer, key.serial_id);
        const std::size_t features = entry ? entry->feature_set.features.size() : 0;
        wxPGChoices choices;
        choices.Add("View", View);
        choices.Add("Export", Export);
        choices.Add("Delete", Delete);
        choices.Add("", Nothing);
        choices.Add(fmt::format("{} features", features), Count);
        m_grid->Append(new wxEnumProperty(FromUtf8(fmt::format("{} - {}", key.serial_id, key.manufacturer)),
                                          fmt::format("{}{}", kRowPrefix, i), choices, Count));
    }
    m_grid->Thaw();
    m_grid->FitColumns();
}

void FeatureSetListDialog::OnPropertyChanged(wxPropertyGridEvent& event)
{
    wxPGProperty* property = event.GetProperty();
    if (property == nullptr)
        return;
    const auto row = FeatureSetRowFromName(ToUtf8(property->GetName()));
    if (!row || *row >= m_keys.size())
        return;
    const long command = property->GetValue().GetLong();
    m_grid->SetPropertyValue(property, static_cast<long>(Count));
    // The command may rebuild the grid, which must not happen while the grid
    // is still delivering the change of one of its rows.
    CallAfter([this, row = *row, command] { RunCommand(row, command); });
}

void FeatureSetListDialog::RunCommand(std::size_t row, long command)
{
    if (row >= m_keys.size())
        return;
    switch (command)
    {
    case View:
        ViewFeatureSet(row);
        RefreshList();
        break;
    case Delete:
        DeleteFeatureSet(row);
        RefreshList();
        break;
    case Export:
        ExportFeatureSet(row);
        break;
    default:
        break;
    }
}

void FeatureSetListDialog::ViewFeatureSet(std::size_t row)
{
    const KRTMapStoreKey& key = m_keys[row];
    const auto entry = m_services.Store().Find(key.manufacturer, key.serial_id);
    if (!entry)
        return;
    KRTFeatureSet copy = entry->feature_set;
    FeatureSetDialog dialog(this, &copy);
    dialog.ShowModal();
}

void FeatureSetListDialog::ExportFeatureSet(std::size_t row)
{
    const KRTMapStoreKey& key = m_keys[row];
    const auto entry = m_services.Store().Find(key.manufacturer, key.serial_id);
    if (!entry)
        return;
    const auto path = m_services.Prompts().AskSavePath(this, "Export SCPI Feature Set...", "JSON file (*.json)|*.json");
    if (!path)
        return;
    try
    {
        qel::ExportFeatureSet(entry->feature_set, *path);
    }
    catch (const std::exception& e)
    {
        Message(fmt::format("An error occurred: {}", e.what()), wxOK | wxICON_ERROR);
        return;
    }
    Message("File saved successfully.", wxOK | wxICON_INFORMATION);
}

void FeatureSetListDialog::DeleteFeatureSet(std::size_t row)
{
    if (Message("Are you sure you want to delete this feature set?", wxYES_NO | wxICON_WARNING) != wxYES)
        return;
    const KRTMapStoreKey key = m_keys[row];
    m_services.Store().Remove(key.manufacturer, key.serial_id);
}

void FeatureSetListDialog::OnNew(wxCommandEvent&)
{
    std::vector<std::string> resources;
    try
    {
        if (m_services.getVisaResources)
            resources = m_services.getVisaResources();
    }
    catch (const std::exception& e)
    {
        // A failed VISA search is the user's to see, not the end of the program.
        Message(e.what(), wxOK | wxICON_ERROR);
        return;
    }
    NewFeatureSetDialog dialog(this, resources, m_services);
    if (!dialog.HasDevices())
    {
        Message(kNoDevices, wxOK | wxICON_WARNING);
        return;
    }
    dialog.ShowModal();
    RefreshList();
}

void FeatureSetListDialog::OnClose(wxCloseEvent& event)
{
    event.Skip();
    if (m_services.requestDeviceRefresh)
        m_services.requestDeviceRefresh();
}

int FeatureSetListDialog::Message(std::string_view text, long style)
{
    return m_services.Prompts().Message(this, text, kFeatureSetCaption, style);
}

} // namespace qel
