#include "GUI/Properties/KRTVariantPanel.h"
#include "GUI/Dips.h"
#include "GUI/WxUtf8.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>
#include <wx/wupdlock.h>

#include <fmt/format.h>

#include "RVL/Core/GlobalTables.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qel {

namespace {

template <std::size_t N>
wxArrayString UnitChoices(const std::array<std::string_view, N>& units)
{
    wxArrayString list;
    for (std::string_view unit : units)
        list.Add(FromUtf8(unit));
    return list;
}

// Amplitudes are entered in dBm only. A value stored in dBµV (unit index 1,
// from older settings) still shows in that unit, with its unit as the
// second entry, so that it reads back unchanged.
wxArrayString AmplitudeUnits(bool storedInDbuv)
{
    wxArrayString list = UnitChoices(kAmplitudeUnits);
    if (storedInDbuv)
        list.Add(FromUtf8("dB\xC2\xB5V"));
    return list;
}

const wxArrayString& FrequencyUnits()
{
    static const wxArrayString units = UnitChoices(kFrequencyUnits);
    return units;
}

constexpr double kFrequencyScale[] = {1.0, 1e3, 1e6, 1e9};

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Whole-text parses, whatever the process locale.
template <class T>
std::optional<T> Parse(const wxString& text)
{
    const std::string utf8 = ToUtf8(text);
    const std::string_view view = Trimmed(utf8);
    if (view.empty())
        return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

wxString Text(std::string_view utf8)
{
    return FromUtf8(utf8);
}

wxString ListEntryText(const KRTValue& value)
{
    switch (value.index())
    {
    case KRTValue::kInteger:
        return Text(fmt::format("{}", value.Integer()));
    case KRTValue::kFloat:
        return Text(fmt::format("{}", value.Float()));
    case KRTValue::kAmplitude:
        return Text(fmt::format("{} dBm", value.Amplitude()));
    case KRTValue::kFrequency:
        return Text(fmt::format("{} MHz", value.Frequency().hertz / 1e6));
    case KRTValue::kString:
        return Text(value.String().View());
    case KRTValue::kAutomatic:
        return "Automatic";
    case KRTValue::kUnset:
        return "Unset";
    default:
        return {};
    }
}

bool IsAllowed(VariantPanelSetType type, bool automaticAllowed, bool unsetAllowed)
{
    switch (type)
    {
    case VariantPanelSetType::Automatic:
        return automaticAllowed;
    case VariantPanelSetType::Unset:
        return unsetAllowed;
    default:
        return true;
    }
}

} // namespace

KRTVariantPanel::KRTVariantPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
}

bool KRTVariantPanel::SetSCPIValue(const SCPIStoredValue& value, VariantPanelSetType setType,
                                   KRTFeatureSetBehavior behavior, bool automaticAllowed, bool unsetAllowed,
                                   const KRTFeature* feature)
{
    wxWindowUpdateLocker freeze(this);
    DestroyChildren();
    m_stateLabel = nullptr;
    m_checkBox = nullptr;
    m_text = nullptr;
    m_list = nullptr;
    m_unit = nullptr;
    m_spin = nullptr;

    m_feature = feature;
    m_kind = value.value.index();
    m_setType = setType;
    m_behavior = static_cast<std::int32_t>(behavior);
    m_automaticAllowed = automaticAllowed;
    m_unsetAllowed = unsetAllowed;

    switch (behavior)
    {
    case KRTFeatureSetBehavior::ProvidedOnly:
        BuildValueList(value);
        break;
    case KRTFeatureSetBehavior::Boolean:
        m_checkBox = new wxCheckBox(this, wxID_ANY, "Enabled");
        m_checkBox->SetValue(KRTValueIsTrue(value.value));
        break;
    default:
        BuildByKind(value);
        break;
    }

    m_stateLabel = new wxStaticText(this, wxID_ANY, "A");
    m_spin = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_HORIZONTAL | wxSP_WRAP,
                              "wxSpinButton");
    // As tall as a line of text, unless the toolkit cannot draw one that
    // small (GTK's spin buttons are taller than a label).
    const int height = std::max(m_stateLabel->GetBestSize().GetHeight(), m_spin->GetBestSize().GetHeight());
    m_spin->SetMaxSize(wxSize(10000, height));
    m_spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { OnSpin(-1); });
    m_spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { OnSpin(+1); });
    m_spin->Show(automaticAllowed || unsetAllowed);

    DoLayout();
    return true;
}

void KRTVariantPanel::BuildValueList(const SCPIStoredValue& value)
{
    m_list = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                            wxCB_READONLY);
    if (!m_feature)
        return;
    int selected = 0;
    int at = 0;
    for (const KRTValue& listed : m_feature->values)
    {
        m_list->Append(ListEntryText(listed));
        if (listed == value.value)
            selected = at; // the last equal entry wins
        ++at;
    }
    if (!m_feature->values.empty())
        m_list->SetSelection(selected);
}

void KRTVariantPanel::BuildByKind(const SCPIStoredValue& value)
{
    const KRTValue& v = value.value;
    switch (v.index())
    {
    case KRTValue::kInteger: {
        wxIntegerValidator<wxLongLong_t> validator;
        validator.SetRange(std::numeric_limits<wxLongLong_t>::min(), std::numeric_limits<wxLongLong_t>::max());
        m_text = new wxTextCtrl(this, wxID_ANY, Text(fmt::format("{}", v.Integer())), wxDefaultPosition,
                                wxDefaultSize, 0, validator);
        break;
    }
    case KRTValue::kFloat: {
        wxFloatingPointValidator<double> validator(15, nullptr, wxNUM_VAL_NO_TRAILING_ZEROES);
        validator.SetRange(-DBL_MAX, DBL_MAX);
        m_text = new wxTextCtrl(this, wxID_ANY, Text(fmt::format("{}", v.Float())), wxDefaultPosition,
                                wxDefaultSize, 0, validator);
        break;
    }
    case KRTValue::kAmplitude: {
        wxFloatingPointValidator<float> validator(6, nullptr, wxNUM_VAL_NO_TRAILING_ZEROES);
        validator.SetRange(-FLT_MAX, FLT_MAX);
        const bool dbuv = value.index == 1;
        const float shown = dbuv ? v.Amplitude() + kDbuvOffset : v.Amplitude();
        m_text = new wxTextCtrl(this, wxID_ANY, Text(fmt::format("{}", shown)), wxDefaultPosition, wxDefaultSize,
                                0, validator);
        m_unit = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, AmplitudeUnits(dbuv));
        m_unit->SetSelection(dbuv ? 1 : 0);
        break;
    }
    case KRTValue::kFrequency: {
        wxFloatingPointValidator<float> validator(6, nullptr, wxNUM_VAL_NO_TRAILING_ZEROES);
        validator.SetRange(-FLT_MAX, FLT_MAX);
        const double hz = v.Frequency().hertz;
        int unit = value.index;
        if (unit == -1)
            unit = hz >= 1e9 ? 3 : hz >= 1e6 ? 2 : hz >= 1e3 ? 1 : 0;
        else if (unit < 0 || unit > 3)
            unit = 2;
        m_text = new wxTextCtrl(this, wxID_ANY, Text(fmt::format("{}", hz / kFrequencyScale[unit])),
                                wxDefaultPosition, wxDefaultSize, 0, validator);
        m_unit = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, FrequencyUnits());
        m_unit->SetSelection(unit);
        break;
    }
    case KRTValue::kString:
        m_text = new wxTextCtrl(this, wxID_ANY, Text(v.String().View()));
        break;
    default:
        break; // Nil, Automatic and Unset have nothing to edit
    }
}

void KRTVariantPanel::OnSpin(int direction)
{
    // The ring Value, Automatic, Unset; Value is always allowed, so the
    // walk ends within one turn.
    int type = static_cast<int>(m_setType);
    for (int step = 0; step < 3; ++step)
    {
        type = (type + direction + 3) % 3;
        if (IsAllowed(static_cast<VariantPanelSetType>(type), m_automaticAllowed, m_unsetAllowed))
            break;
    }
    m_setType = static_cast<VariantPanelSetType>(type);
    wxWindowUpdateLocker freeze(this);
    DoLayout();
}

void KRTVariantPanel::DoLayout()
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer); // deletes the previous sizer, never its windows

    const bool value = m_setType == VariantPanelSetType::Value;
    if (!value)
        m_stateLabel->SetLabel(m_setType == VariantPanelSetType::Automatic ? "Automatic" : "Unset");
    m_stateLabel->Show(!value);
    for (wxWindow* control : {static_cast<wxWindow*>(m_checkBox), static_cast<wxWindow*>(m_text),
                              static_cast<wxWindow*>(m_list), static_cast<wxWindow*>(m_unit)})
        if (control)
            control->Show(value);

    sizer->Add(m_stateLabel, 1, wxALIGN_CENTER_VERTICAL);
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_checkBox), static_cast<wxWindow*>(m_text), static_cast<wxWindow*>(m_list)})
        if (control)
            sizer->Add(control, 1, wxALIGN_CENTER_VERTICAL | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    if (m_unit)
    {
        // At least 50 pixels, and never narrower than the longest unit name.
        m_unit->SetMinSize(wxSize(-1, -1));
        const int width = std::max(Dips(*this, 50), m_unit->GetBestSize().GetWidth());
        m_unit->SetMinSize(wxSize(width, -1));
        sizer->Add(m_unit, 0, wxALIGN_CENTER_VERTICAL);
    }
    sizer->Add(m_spin, 0, wxALIGN_CENTER_VERTICAL | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
    Layout();
}

bool KRTVariantPanel::GetSCPIValue(SCPIStoredValue& out) const
{
    out.index = m_unit ? m_unit->GetSelection() : -1;
    if (m_setType == VariantPanelSetType::Automatic)
    {
        out.value = KRTFeatureAuto{};
        return true;
    }
    if (m_setType == VariantPanelSetType::Unset)
    {
        out.value = KRTFeatureUnset{};
        return true;
    }

    switch (static_cast<KRTFeatureSetBehavior>(m_behavior))
    {
    case KRTFeatureSetBehavior::ProvidedOnly: {
        if (!m_list || !m_feature)
            return false;
        const auto values = m_feature->GetValues();
        const int selection = m_list->GetSelection();
        if (selection < 0 || static_cast<std::size_t>(selection) >= values.size())
            return false;
        out.value = values[static_cast<std::size_t>(selection)];
        return true;
    }
    case KRTFeatureSetBehavior::Boolean:
        out.value = std::int64_t{m_checkBox && m_checkBox->GetValue() ? 1 : 0};
        return true;
    case KRTFeatureSetBehavior::ReadOnly:
        return false;
    default:
        break;
    }

    switch (m_kind)
    {
    case KRTValue::kInteger: {
        const auto number = m_text ? Parse<std::int64_t>(m_text->GetValue()) : std::nullopt;
        if (!number)
            return false;
        out.value = *number;
        return true;
    }
    case KRTValue::kFloat: {
        const auto number = m_text ? Parse<double>(m_text->GetValue()) : std::nullopt;
        if (!number)
            return false;
        out.value = *number;
        return true;
    }
    case KRTValue::kAmplitude: {
        const auto number = m_text ? Parse<double>(m_text->GetValue()) : std::nullopt;
        if (!number || (out.index != 0 && out.index != 1))
            return false;
        const float dbm = out.index == 1 ? static_cast<float>(*number) - kDbuvOffset : static_cast<float>(*number);
        out.value = DecibelMilliwatts{dbm};
        return true;
    }
    case KRTValue::kFrequency: {
        const auto number = m_text ? Parse<double>(m_text->GetValue()) : std::nullopt;
        if (!number || out.index < 0 || out.index > 3)
            return false;
        out.value = Frequency{*number * kFrequencyScale[out.index]};
        return true;
    }
    case KRTValue::kString:
        if (!m_text)
            return false;
        out.value = KRTValue(ToUtf8(m_text->GetValue()));
        return true;
    case KRTValue::kAutomatic:
        out.value = KRTFeatureAuto{};
        return true;
    case KRTValue::kUnset:
        out.value = KRTFeatureUnset{};
        return true;
    default:
        out.value = Nil{};
        return false;
    }
}

} // namespace qel
