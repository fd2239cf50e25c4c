#pragma once

#include "RVL/KRT/FeatureValueMap.h"
#include "RVL/KRT/KRTFeature.h"

#include <wx/panel.h>

#include <cstdint>

class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxSpinButton;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

namespace qel {

// How a setting is presented: an explicit value, left to the instrument, or
// not sent at all.
enum class VariantPanelSetType : std::int32_t
{
    Value = 0,
    Automatic = 1,
    Unset = 2,
};

// Shows and edits one instrument setting. The controls follow the value's
// kind and the feature's set behaviour; a small spin button switches between
// an explicit value, Automatic and Unset where the feature allows them.
// Unit indices: a frequency's 0 Hz, 1 kHz, 2 MHz, 3 GHz; an amplitude's
// 0 dBm, 1 dBµV.
class KRTVariantPanel : public wxPanel
{
public:
    // dBµV is dBm plus this, for a 50 Ω system.
    static constexpr float kDbuvOffset = 106.9897f;

    explicit KRTVariantPanel(wxWindow* parent);

    // Rebuilds the panel for the value. `feature` must be given for a
    // provided_only behaviour: its values fill the list.
    bool SetSCPIValue(const SCPIStoredValue& value, VariantPanelSetType setType, KRTFeatureSetBehavior behavior,
                      bool automaticAllowed, bool unsetAllowed, const KRTFeature* feature);
    // Reads the user's input into `out`: always its unit index; its value
    // only when true is returned (text that does not parse, a read-only
    // value and an empty kind give false).
    bool GetSCPIValue(SCPIStoredValue& out) const;

    VariantPanelSetType GetSetType() const noexcept { return m_setType; }

    // The controls, null where absent; for tests and the dialog's read-only
    // mode.
    wxStaticText* GetStateLabel() const noexcept { return m_stateLabel; }
    wxCheckBox* GetCheckBox() const noexcept { return m_checkBox; }
    wxTextCtrl* GetTextField() const noexcept { return m_text; }
    wxComboBox* GetValueList() const noexcept { return m_list; }
    wxChoice* GetUnitChoice() const noexcept { return m_unit; }
    wxSpinButton* GetSpinButton() const noexcept { return m_spin; }

private:
    void BuildValueList(const SCPIStoredValue& value);
    void BuildByKind(const SCPIStoredValue& value);
    void OnSpin(int direction);
    void DoLayout();

    const KRTFeature* m_feature = nullptr;
    std::size_t m_kind = 0;
    VariantPanelSetType m_setType = VariantPanelSetType::Value;
    std::int32_t m_behavior = -1;
    bool m_automaticAllowed = false;
    bool m_unsetAllowed = false;

    wxStaticText* m_stateLabel = nullptr;
    wxCheckBox* m_checkBox = nullptr;
    wxTextCtrl* m_text = nullptr;
    wxComboBox* m_list = nullptr;
    wxChoice* m_unit = nullptr;
    wxSpinButton* m_spin = nullptr;
};

} // namespace qel
