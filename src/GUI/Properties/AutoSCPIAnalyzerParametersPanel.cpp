/*
 * Builds a two-column grid of labels and editors for one device record and writes the edits back
 * on request. The constructors find out by casts which kinds of record they were given, and
 * Initialize picks the rows from that: the frequency range, then either the record's own features
 * or a fixed set of rows. AddRow stores each editor together with a setter that knows where its
 * value belongs. Nothing reaches the record while the user edits; Apply reads the editors and
 * calls the setters, so the record must still exist then.
 */
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "GUI/Dips.h"
#include "GUI/WxUtf8.h"

#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"
#include "RVL/Device/Analyzer/Harogic/HarogicNames.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"
#include "RVL/Device/AnalyzerParameters.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <initializer_list>
#include <optional>

namespace qel {

namespace {

// The range shown, 10 MHz to 110 MHz, when a network analyzer record has no frequency or a stored
// feature value is no number.
constexpr double kDefaultStart = 10e6;
constexpr double kDefaultStop = 110e6;

// Plain integers and floats count as hertz. Automatic, unset, text and the other kinds give
// nothing, so each caller chooses its own fallback.
std::optional<double> AsHertz(const KRTValue& value)
{
    switch (value.index())
    {
    case KRTValue::kInteger:
        return static_cast<double>(value.Integer());
    case KRTValue::kFloat:
        return value.Float();
    case KRTValue::kFrequency:
        return value.Frequency().hertz;
    default:
        return std::nullopt;
    }
}

// Unlike AsHertz this refuses a frequency, so that one cannot end up as a level or an attenuation.
std::optional<double> AsNumber(const KRTValue& value)
{
    switch (value.index())
    {
    case KRTValue::kInteger:
        return static_cast<double>(value.Integer());
    case KRTValue::kFloat:
        return value.Float();
    default:
        return std::nullopt;
    }
}

// Describes a choice among the given names only, for settings that have no feature of their own.
// The chosen name is later turned back into a setting by its text, so the names here must agree
// with those the conversion functions know.
KRTFeature MakeListFeature(std::string label, std::initializer_list<const char*> names)
{
    KRTFeature feature;
    feature.label = std::move(label);
    feature.type = static_cast<std::int32_t>(KRTFeatureType::Setup);
    feature.set_behavior = static_cast<std::int32_t>(KRTFeatureSetBehavior::ProvidedOnly);
    feature.unset = -1;
    feature.default_index = 0;
    feature.reset_index = -1;
    feature.modes = kKRTModeAll;
    feature.timeout_ms = 0;
    for (const char* name : names)
        feature.values.emplace_back(name);
    return feature;
}

// Feature types that describe the sweep itself or the link to the
// instrument: the runtime sets them, the user does not.
bool IsUserSetting(std::int32_t type)
{
    switch (static_cast<KRTFeatureType>(type))
    {
    case KRTFeatureType::Setup:
    case KRTFeatureType::SweepPoints:
    case KRTFeatureType::SweepInit:
    case KRTFeatureType::FetchData:
        return true;
    default:
        return false;
    }
}

// A frequency entry of the feature values, in hertz: absent gives nothing,
// a value that is no number gives the fallback.
std::optional<double> FeatureFrequency(const FeatureValueMap& values, const char* label, double fallback)
{
    const auto it = values.find(label);
    if (it == values.end())
        return std::nullopt;
    // A stored 2 GHz gives 2e9 and a stored text gives the fallback. A missing entry has already
    // given nothing, which lets the caller turn to the record's own field instead.
    return AsHertz(it->second.value).value_or(fallback);
}

void StoreValue(FeatureValueMap& values, const std::string& label, const SCPIStoredValue& value)
{
    values.insert_or_assign(label, value);
}

} // namespace

const KRTFeature& AutoSCPIAnalyzerParametersPanel::DetectorFeature()
{
    // Static, so that the address handed to the editor stays valid however long it is held; the
    // same goes for the two features below.
    static const KRTFeature feature = MakeListFeature("Detector", {"Positive Peak", "Sample", "Average", "RMS"});
    return feature;
}

const KRTFeature& AutoSCPIAnalyzerParametersPanel::GainStrategyFeature()
{
    static const KRTFeature feature = MakeListFeature("Gain Strategy", {"Low Noise", "High Linearity"});
    return feature;
}

const KRTFeature& AutoSCPIAnalyzerParametersPanel::SpurRejectionFeature()
{
    static const KRTFeature feature = MakeListFeature("Spur Rejection", {"Off", "Standard", "Enhanced"});
    return feature;
}

// A cast that does not fit gives null, and so does a null record, so these pointers serve as the
// type test everywhere below. More than one can be set for the same object, which is why the order
// of the tests matters where a row picks its source.
AutoSCPIAnalyzerParametersPanel::AutoSCPIAnalyzerParametersPanel(wxWindow* parent, AnalyzerParameters* parameters)
    : wxPanel(parent, wxID_ANY),
      m_analyzer(parameters),
      m_autoScpi(dynamic_cast<AutoSCPIAnalyzerParameters*>(parameters)),
      m_bb(dynamic_cast<SignalHoundBBParameters*>(parameters)),
      m_tektronix(dynamic_cast<TektronixRSAParameters*>(parameters)),
      m_harogic(dynamic_cast<HarogicAnalyzerParameters*>(parameters)),
      m_features(dynamic_cast<IFeatureParameters*>(parameters))
{
    Initialize();
}

// Starts from the feature side, for records that need not be analyzer parameters: m_analyzer may
// be null here, and code shared by both constructors must test it before use.
AutoSCPIAnalyzerParametersPanel::AutoSCPIAnalyzerParametersPanel(wxWindow* parent, IFeatureParameters* parameters)
    : wxPanel(parent, wxID_ANY),
      m_analyzer(dynamic_cast<AnalyzerParameters*>(parameters)),
      m_autoScpi(dynamic_cast<AutoSCPIAnalyzerParameters*>(parameters)),
      m_autoScpiVna(dynamic_cast<AutoSCPIVnaParameters*>(parameters)),
      m_features(parameters)
{
    Initialize();
}

void AutoSCPIAnalyzerParametersPanel::Initialize()
{
    m_rows.clear();
    // Set before any row is added, because AddEmptyLine sizes its spacers by it.
    m_gap = Dips(*this, 8);

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    auto* scrolled = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    outer->Add(scrolled, 1, wxEXPAND);

    auto* across = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    across->AddSpacer(m_gap);
    across->Add(column, 1, wxEXPAND);
    across->AddSpacer(m_gap);
    m_grid = new wxFlexGridSizer(2, m_gap, m_gap);
    m_grid->AddGrowableCol(1);
    column->AddSpacer(m_gap);
    column->Add(m_grid, 0, wxEXPAND);
    column->AddSpacer(m_gap);

    // Features win over the fixed rows: a record that offers them gets no fixed ones. The test for
    // the three fixed kinds is also what AddFixedRows relies on, since it does not check again
    // that one is present.
    if (m_analyzer || m_autoScpiVna)
        AddFrequencyRows(scrolled, m_grid);
    if (m_features)
        AddFeatureRows(scrolled, m_grid);
    else if (m_bb || m_tektronix || m_harogic)
        AddFixedRows(scrolled, m_grid);

    if (m_bb)
    {
        m_note = "Amplification and attenuation is automatic based on reference level.\n"
                 "It is recommended to set reference level to 10 dB above the maximum expected value";
        column->Add(new wxStaticText(scrolled, wxID_ANY, m_note), 0, wxEXPAND);
    }

    scrolled->SetSizer(across);
    // Sets only the virtual size, so the rows can be taller than the panel and scroll. The rate of
    // 0 below leaves out horizontal scrolling.
    across->FitInside(scrolled);
    scrolled->SetScrollRate(0, 50);
    SetSizer(outer);
    Layout();
}

// Adds exactly two cells, the label and then the editor, which keeps the columns aligned and lets
// GetGridLines find the labels. The setter is only stored here and runs in Apply, long after the
// calling method has returned, so it must not hold references to that method's locals.
KRTVariantPanel* AutoSCPIAnalyzerParametersPanel::AddRow(wxWindow* parent, wxFlexGridSizer* grid, std::string label,
                                                         const SCPIStoredValue& value, VariantPanelSetType setType,
                                                         KRTFeatureSetBehavior behavior, bool automaticAllowed,
                                                         bool unsetAllowed, Setter setter, const KRTFeature* feature)
{
    auto* text = new wxStaticText(parent, wxID_ANY, FromUtf8(label));
    auto* editor = new KRTVariantPanel(parent);
    editor->SetSCPIValue(value, setType, behavior, automaticAllowed, unsetAllowed, feature);
    // The label is moved from here on; the text control above had to be made from it first.
    m_rows.push_back({std::move(label), editor, std::move(setter)});
    // A grid cell cannot both fill and centre: the label centres, the
    // editor fills its cell.
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(editor, 0, wxEXPAND);
    return editor;
}

// Fills both cells of a line. A single spacer would push every later label into the editor column.
// With a gap of 8 each spacer is 16 by 16.
void AutoSCPIAnalyzerParametersPanel::AddEmptyLine(wxFlexGridSizer* grid)
{
    grid->Add(2 * m_gap, 2 * m_gap);
    grid->Add(2 * m_gap, 2 * m_gap);
}

void AutoSCPIAnalyzerParametersPanel::AddFrequencyRows(wxWindow* parent, wxFlexGridSizer* grid)
{
    double start = kDefaultStart;
    double stop = kDefaultStop;
    // Tested before the plain analyzer, which is set for such a record as well; otherwise the
    // stored feature values would be passed over.
    if (m_autoScpi)
    {
        // With no "Frequency Start" entry the record's own start is shown, with an entry that is
        // no number 10 MHz, and otherwise the entry itself.
        start = FeatureFrequency(m_autoScpi->values, "Frequency Start", kDefaultStart).value_or(m_autoScpi->GetStart());
        stop = FeatureFrequency(m_autoScpi->values, "Frequency Stop", kDefaultStop).value_or(m_autoScpi->GetStop());
    }
    else if (m_analyzer)
    {
        start = m_analyzer->GetStart();
        stop = m_analyzer->GetStop();
    }
    else if (m_autoScpiVna)
    {
        start = m_autoScpiVna->GetStartFrequency().value_or(kDefaultStart);
        stop = m_autoScpiVna->GetStopFrequency().value_or(kDefaultStop);
    }

    // The analyzer records keep the range in their own fields (the SCPI
    // record in its feature values too); the SCPI network analyzer's range
    // lives in the feature values its driver reads.
    auto setter = [this](bool isStart) {
        // Copies isStart, because the outer call has ended by the time Apply runs this.
        return [this, isStart](const SCPIStoredValue& stored) {
            // A value that is no number sets the analyzer's field to 0 Hz, while the network
            // analyzer's entry below is then left as it was.
            const double hz = AsHertz(stored.value).value_or(0.0);
            if (m_analyzer)
            {
                if (isStart)
                    m_analyzer->SetStart(hz);
                else
                    m_analyzer->SetStop(hz);
            }
            // Stores the value as the editor gave it, with its index, so that the entry and the
            // field above are written together.
            if (m_autoScpi)
                StoreValue(m_autoScpi->values, isStart ? "Frequency Start" : "Frequency Stop", stored);
            if (m_autoScpiVna)
            {
                // The words of these labels stand in the other order than in the analyzer's
                // entries. The number is always stored as a frequency here, so a plain 5000000
                // becomes 5 MHz.
                if (const auto number = AsHertz(stored.value))
                    StoreValue(m_autoScpiVna->values, isStart ? "Start Frequency" : "Stop Frequency",
                               {KRTValue(Frequency{*number}), stored.index});
            }
        };
    };
    AddRow(parent, grid, "Frequency Start", {KRTValue(Frequency{start}), -1}, VariantPanelSetType::Value,
           KRTFeatureSetBehavior::Normal, false, false, setter(true), nullptr);
    AddRow(parent, grid, "Frequency Stop", {KRTValue(Frequency{stop}), -1}, VariantPanelSetType::Value,
           KRTFeatureSetBehavior::Normal, false, false, setter(false), nullptr);
    AddEmptyLine(grid);
}

void AutoSCPIAnalyzerParametersPanel::AddFeatureRows(wxWindow* parent, wxFlexGridSizer* grid)
{
    for (const KRTFeature* feature : m_features->GetFeatures())
    {
        // Null entries, features that take no value and those the user does not set get no row.
        // The rest keep the order in which the record lists them.
        if (!feature || !feature->TakesValue() || !IsUserSetting(feature->type))
            continue;
        SCPIStoredValue value;
        const FeatureValueMap& values = m_features->GetValues();
        // What was stored earlier goes before the feature's default, which is shown but reaches
        // the stored values only through Apply.
        if (const auto it = values.find(feature->label); it != values.end())
            value = it->second;
        else
            value = {feature->GetDefaultValue(), -1};

        VariantPanelSetType setType = VariantPanelSetType::Value;
        // Automatic and unset are states rather than values. The editor gets the state as its set
        // type and the default list value in place of the marker, so it still has something to
        // show. A stored automatic thus becomes the default value with the type Automatic.
        if (value.value.index() == KRTValue::kAutomatic)
        {
            value.value = feature->GetDefaultListValue();
            setType = VariantPanelSetType::Automatic;
        }
        else if (value.value.index() == KRTValue::kUnset)
        {
            value.value = feature->GetDefaultListValue();
            setType = VariantPanelSetType::Unset;
        }

        // Copied into the setter, which then does not depend on the feature still being there.
        // Values are keyed by this label, so two features with the same label would share one
        // entry.
        const std::string label = feature->label;
        // Automatic is offered only when the feature has a command for it, and unset unless its
        // rule disallows it.
        AddRow(parent, grid, label, value, setType, static_cast<KRTFeatureSetBehavior>(feature->set_behavior),
               !feature->command_auto.empty(),
               feature->unset != static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow),
               [this, label](const SCPIStoredValue& stored) { StoreValue(m_features->GetValues(), label, stored); },
               feature);
    }
}

void AutoSCPIAnalyzerParametersPanel::AddFixedRows(wxWindow* parent, wxFlexGridSizer* grid)
{
    const auto normal = KRTFeatureSetBehavior::Normal;
    const auto value = VariantPanelSetType::Value;
    const auto automaticIf = [](bool flag) {
        return flag ? VariantPanelSetType::Automatic : VariantPanelSetType::Value;
    };

    // What the rows show comes from the first present record; the setters
    // write every present one.
    double rbw = 0, vbw = 0;
    bool vbwAutomatic = false;
    float level = 0;
    if (m_bb)
    {
        rbw = m_bb->rbw;
        vbw = m_bb->videoBandwidth;
        vbwAutomatic = m_bb->automaticVideoBandwidth;
        level = m_bb->referenceLevel;
    }
    else if (m_tektronix)
    {
        rbw = m_tektronix->rbw;
        vbw = m_tektronix->videoBandwidth;
        vbwAutomatic = m_tektronix->automaticVideoBandwidth;
        level = m_tektronix->referenceLevel;
    }
    else
    {
        // Reached only with a Harogic record, because Initialize calls this method only when one
        // of the three is present.
        rbw = m_harogic->rbw;
        vbw = m_harogic->videoBandwidth;
        vbwAutomatic = m_harogic->autoVideoBandwidth;
        level = m_harogic->referenceLevel;
    }

    // The field belongs to the common base record, so one write is enough; VBW and the reference
    // level have to be written to each kind. A value that is no number gives 100 kHz.
    AddRow(parent, grid, "RBW", {KRTValue(Frequency{rbw}), -1}, value, normal, false, false,
           [this](const SCPIStoredValue& stored) { m_analyzer->rbw = AsHertz(stored.value).value_or(100e3); },
           nullptr);
    AddRow(parent, grid, "VBW", {KRTValue(Frequency{vbw}), -1}, automaticIf(vbwAutomatic), normal, true, false,
           [this](const SCPIStoredValue& stored) {
               const bool automatic = stored.value.index() == KRTValue::kAutomatic;
               // An automatic value carries no number, so choosing automatic sets the flag and
               // puts 1 MHz in the bandwidth field, whatever stood there.
               const double hz = AsHertz(stored.value).value_or(1e6);
               if (m_bb)
               {
                   m_bb->automaticVideoBandwidth = automatic;
                   m_bb->videoBandwidth = hz;
               }
               if (m_tektronix)
               {
                   m_tektronix->automaticVideoBandwidth = automatic;
                   m_tektronix->videoBandwidth = hz;
               }
               if (m_harogic)
               {
                   m_harogic->autoVideoBandwidth = automatic;
                   m_harogic->videoBandwidth = hz;
               }
           },
           nullptr);
    AddEmptyLine(grid);
    AddRow(parent, grid, "Reference Level", {KRTValue(DecibelMilliwatts{level}), -1}, value, normal, false, false,
           [this](const SCPIStoredValue& stored) {
               // An amplitude is taken as it is and a plain number as dBm: the integer -20 becomes
               // -20 dBm. Anything else, a frequency included, gives 0 dBm.
               float dbm = 0;
               if (stored.value.index() == KRTValue::kAmplitude)
                   dbm = stored.value.Amplitude();
               else if (const auto number = AsNumber(stored.value))
                   dbm = static_cast<float>(*number);
               // Absent records give null pointers, which the loop passes over.
               for (float* field : {m_bb ? &m_bb->referenceLevel : nullptr,
                                    m_tektronix ? &m_tektronix->referenceLevel : nullptr,
                                    m_harogic ? &m_harogic->referenceLevel : nullptr})
                   if (field)
                       *field = dbm;
           },
           nullptr);
    if (m_tektronix)
        AddRow(parent, grid, "RF Attenuation", {KRTValue(m_tektronix->rfAttenuation), -1},
               automaticIf(m_tektronix->automaticAttenuation), normal, true, false,
               [this](const SCPIStoredValue& stored) {
                   // Returns early so that the last attenuation set by hand stays in the record,
                   // unlike the VBW row, which overwrites its number.
                   if (stored.value.index() == KRTValue::kAutomatic)
                   {
                       m_tektronix->automaticAttenuation = true;
                       return;
                   }
                   m_tektronix->automaticAttenuation = false;
                   m_tektronix->rfAttenuation = AsNumber(stored.value).value_or(0.0);
               },
               nullptr);
    if (m_tektronix || m_harogic)
    {
        const bool on = m_tektronix ? m_tektronix->preamplifier : m_harogic->preamplifier;
        // The editor works on numbers, so the flag goes in as 1 or 0, and any number other than 0
        // comes back as on.
        AddRow(parent, grid, "RF Preamp", {KRTValue(std::int64_t{on ? 1 : 0}), -1}, value,
               KRTFeatureSetBehavior::Boolean, false, false,
               [this](const SCPIStoredValue& stored) {
                   const bool enabled = AsNumber(stored.value).value_or(0.0) != 0.0;
                   if (m_tektronix)
                       m_tektronix->preamplifier = enabled;
                   if (m_harogic)
                       m_harogic->preamplifier = enabled;
               },
               nullptr);
    }
    if (m_harogic)
    {
        // Shows a setting by its name and hands the chosen name to `assign`. That function is
        // copied into the setter because the lambdas passed in below are gone when Apply runs; the
        // feature may be a reference because it is static.
        const auto listRow = [&](const KRTFeature& feature, std::string_view shown, auto assign) {
            AddRow(parent, grid, feature.label, {KRTValue(shown), -1}, value, KRTFeatureSetBehavior::ProvidedOnly,
                   false, false,
                   [assign](const SCPIStoredValue& stored) {
                       // A value that is no text leaves the setting as it was.
                       if (stored.value.index() == KRTValue::kString)
                           assign(stored.value.String().View());
                   },
                   &feature);
        };
        listRow(DetectorFeature(), HarogicDetectorName(m_harogic->detector),
                [this](std::string_view name) { m_harogic->detector = HarogicDetectorFromName(name); });
        listRow(GainStrategyFeature(), HarogicGainModeName(m_harogic->gainMode),
                [this](std::string_view name) { m_harogic->gainMode = HarogicGainModeFromName(name); });
        listRow(SpurRejectionFeature(), HarogicSpurRejectionName(m_harogic->spurRejection),
                [this](std::string_view name) { m_harogic->spurRejection = HarogicSpurRejectionFromName(name); });
    }
}

// Carries out the write-back in row order. It can be called repeatedly, since neither the rows nor
// their setters are used up.
void AutoSCPIAnalyzerParametersPanel::Apply()
{
    for (const Row& row : m_rows)
    {
        if (!row.editor || !row.setter)
            continue;
        // Fresh for each row, so nothing is carried over from the one before. When the editor
        // gives no value the setter is not called and the record keeps what it had.
        SCPIStoredValue value{KRTValue(Nil{}), -1};
        if (row.editor->GetSCPIValue(value))
            row.setter(value);
    }
}

// Reads the labels back from the grid itself, line by line, with an empty string for a spacer
// line. A grid that begins with the frequency rows gives "Frequency Start", "Frequency Stop" and
// then an empty string.
std::vector<std::string> AutoSCPIAnalyzerParametersPanel::GetGridLines() const
{
    std::vector<std::string> lines;
    if (!m_grid)
        return lines;
    const auto& items = m_grid->GetChildren();
    std::size_t column = 0;
    for (const wxSizerItem* item : items)
    {
        // Cells are stored row by row, so the even ones, 0, 2, 4 and so on, form the label column.
        // The counter must advance for skipped cells too.
        if (column++ % 2 != 0)
            continue;
        // A spacer has no window; the cast of its null pointer gives null and leads to the empty
        // line.
        if (const auto* text = dynamic_cast<const wxStaticText*>(item->GetWindow()))
            lines.push_back(ToUtf8(text->GetLabel()));
        else
            lines.emplace_back();
    }
    return lines;
}

wxString AutoSCPIAnalyzerParametersPanel::GetNote() const
{
    // Empty unless Initialize found a Signal Hound BB record.
    return m_note;
}

} // namespace qel
