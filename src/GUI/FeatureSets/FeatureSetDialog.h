#pragma once

#include <wx/dialog.h>

#include <memory>

class wxListBox;
class wxPropertyGrid;
class wxCommandEvent;

namespace qel {

struct KRTFeature;
struct KRTFeatureSet;

// Shows one feature set feature by feature, read-only: a device mode, then
// a feature, then the feature's texts and behaviours in a disabled grid.
// The set is borrowed and must outlive the dialog.
class FeatureSetDialog : public wxDialog
{
public:
    FeatureSetDialog(wxWindow* parent, KRTFeatureSet* featureSet);
    ~FeatureSetDialog() override;

private:
    struct Choices;

    void OnModeSelected(wxCommandEvent& event);
    void OnFeatureSelected(wxCommandEvent& event);
    void ListFeatures();
    void ShowFeature();

    KRTFeatureSet* m_set;
    wxListBox* m_modes = nullptr;
    wxListBox* m_features = nullptr;
    wxPropertyGrid* m_grid = nullptr;
    int m_mode = -1;
    const KRTFeature* m_feature = nullptr;
    std::unique_ptr<Choices> m_choices;
};

} // namespace qel
