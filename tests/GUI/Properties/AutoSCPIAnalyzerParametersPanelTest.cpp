/*
 * Checks how the parameters panel turns an analyzer's settings into labelled rows and how Apply
 * carries the edited rows back. A test gives the panel a record, sets the rows' controls directly
 * and, where it tests writing, calls Apply before it looks at the record. Vendor records bring
 * fixed rows, while SCPI records draw theirs from a feature set that the second fixture puts into
 * the shared map store under the manufacturer and serial both records carry. That entry must be in
 * the store before a panel is built, and the record must outlive the panel's use of it.
 */
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"

#include "PropertiesFixtures.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAParameters.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class ParametersPanelTest : public test::FrameTest
{
protected:
    // As the analyzer page builds it.
    AutoSCPIAnalyzerParametersPanel* PanelFor(AnalyzerParameters* parameters)
    {
        // The frame is the parent and so deletes the panel; the parameters stay with the caller,
        // which must keep them alive until the last Apply.
        return new AutoSCPIAnalyzerParametersPanel(frame, parameters);
    }

    static KRTVariantPanel* Editor(AutoSCPIAnalyzerParametersPanel* panel, std::string_view label)
    {
        for (const auto& row : panel->GetRows())
            if (row.label == label)
                return row.editor;
        // A fatal assertion needs a function that returns void, so a missing row is recorded as a
        // failure here and null goes back to the caller.
        ADD_FAILURE() << "no row " << label;
        return nullptr;
    }
};

struct RowsCase
{
    const char* what;
    // A factory rather than the record itself, because an initializer list copies its elements and
    // a unique_ptr cannot be copied.
    std::function<std::unique_ptr<AnalyzerParameters>()> make;
    // The expected grid labels from top to bottom; an empty string is a line without a label,
    // which follows a group of rows.
    std::vector<std::string> lines;
    bool note;
};

TEST_F(ParametersPanelTest, VendorRecordsGiveTheirRowsInOrder)
{
    const std::vector<RowsCase> cases = {
        {"Harogic", [] { return std::make_unique<HarogicAnalyzerParameters>(); },
         {"Frequency Start", "Frequency Stop", "", "RBW", "VBW", "", "Reference Level", "RF Preamp", "Detector",
          "Gain Strategy", "Spur Rejection"},
         false},
        {"Tektronix", [] { return std::make_unique<TektronixRSAParameters>(); },
         {"Frequency Start", "Frequency Stop", "", "RBW", "VBW", "", "Reference Level", "RF Attenuation",
          "RF Preamp"},
         false},
        {"Signal Hound BB", [] { return std::make_unique<SignalHoundBBParameters>(); },
         {"Frequency Start", "Frequency Stop", "", "RBW", "VBW", "", "Reference Level"},
         true},
        {"Signal Hound SA", [] { return std::make_unique<SignalHoundSAParameters>(); },
         {"Frequency Start", "Frequency Stop", ""},
         false},
        {"null analyzer", [] { return std::make_unique<NullAnalyzerParameters>(); },
         {"Frequency Start", "Frequency Stop", ""},
         false},
        {"no record", [] { return nullptr; }, {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto parameters = c.make();
        auto* panel = PanelFor(parameters.get());
        EXPECT_THAT(panel->GetGridLines(), ElementsAreArray(c.lines));
        EXPECT_EQ(panel->GetNote().StartsWith("Amplification and attenuation is automatic"), c.note);
        // Destroyed here so that the next case starts with an empty frame and the panel is gone
        // before its record, which dies at the end of this pass.
        panel->Destroy();
    }
}

TEST_F(ParametersPanelTest, VendorRowsWriteBackThroughApply)
{
    HarogicAnalyzerParameters harogic;
    harogic.detector = 2;
    harogic.preamplifier = true;
    auto* panel = PanelFor(&harogic);
    EXPECT_EQ(Editor(panel, "Detector")->GetValueList()->GetStringSelection(), "Average");
    // SetSelection, SetValue on the check box and ChangeValue send no events, so the record can
    // only change when Apply reads the controls.
    Editor(panel, "Detector")->GetValueList()->SetSelection(3);
    Editor(panel, "Spur Rejection")->GetValueList()->SetSelection(2);
    Editor(panel, "RF Preamp")->GetCheckBox()->SetValue(false);
    Editor(panel, "Frequency Stop")->GetTextField()->ChangeValue("2.5");
    Editor(panel, "Frequency Stop")->GetUnitChoice()->SetSelection(3);
    Editor(panel, "Reference Level")->GetTextField()->ChangeValue("-20");
    panel->Apply();
    EXPECT_EQ(harogic.detector, 3);
    EXPECT_EQ(harogic.spurRejection, 2);
    EXPECT_EQ(harogic.gainMode, 0);
    EXPECT_FALSE(harogic.preamplifier);
    EXPECT_DOUBLE_EQ(harogic.stop, 2.5e9);
    EXPECT_DOUBLE_EQ(harogic.start, 10e6);
    EXPECT_FLOAT_EQ(harogic.referenceLevel, -20.0f);

    // Automatic attenuation keeps the attenuation the user had.
    TektronixRSAParameters tektronix;
    tektronix.rfAttenuation = 15.0;
    tektronix.automaticAttenuation = true;
    panel = PanelFor(&tektronix);
    // The row opens as Automatic but its field still holds 15, which Apply needs to keep the
    // number beside the flag.
    EXPECT_EQ(Editor(panel, "RF Attenuation")->GetSetType(), VariantPanelSetType::Automatic);
    EXPECT_EQ(Editor(panel, "RF Attenuation")->GetTextField()->GetValue(), "15");
    panel->Apply();
    EXPECT_TRUE(tektronix.automaticAttenuation);
    EXPECT_DOUBLE_EQ(tektronix.rfAttenuation, 15.0);
}

TEST_F(ParametersPanelTest, AutomaticVideoBandwidthStoresTheFlagAndOneMegahertz)
{
    SignalHoundBBParameters bb;
    // Starts from a manual 30 kHz so that both the flag and the number have to change; unlike the
    // attenuation above, the old bandwidth is not kept.
    bb.automaticVideoBandwidth = false;
    bb.videoBandwidth = 30e3;
    auto* panel = PanelFor(&bb);
    KRTVariantPanel* vbw = Editor(panel, "VBW");
    EXPECT_EQ(vbw->GetSetType(), VariantPanelSetType::Value);
    EXPECT_EQ(vbw->GetTextField()->GetValue(), "30");
    wxSpinEvent spin(wxEVT_SPIN_DOWN, vbw->GetSpinButton()->GetId());
    vbw->GetSpinButton()->GetEventHandler()->ProcessEvent(spin);
    ASSERT_EQ(vbw->GetSetType(), VariantPanelSetType::Automatic);
    panel->Apply();
    EXPECT_TRUE(bb.automaticVideoBandwidth);
    EXPECT_DOUBLE_EQ(bb.videoBandwidth, 1e6);
}

TEST_F(ParametersPanelTest, FieldsThatReadNothingLeaveTheirSettingsAlone)
{
    SignalHoundBBParameters bb;
    bb.start = 20e6;
    bb.rbw = 30e3;
    bb.referenceLevel = -15.0f;
    bb.videoBandwidth = 3e3;
    bb.automaticVideoBandwidth = false;
    auto* panel = PanelFor(&bb);
    // Empty text and a lone x both hold no number. Apply must skip such a field and not store
    // zero; the stop frequency keeps its default of 110 MHz.
    for (const char* label : {"Frequency Start", "RBW", "VBW", "Reference Level"})
        Editor(panel, label)->GetTextField()->ChangeValue("");
    Editor(panel, "Frequency Stop")->GetTextField()->ChangeValue("x");
    panel->Apply();
    EXPECT_DOUBLE_EQ(bb.start, 20e6);
    EXPECT_DOUBLE_EQ(bb.stop, 110e6);
    EXPECT_DOUBLE_EQ(bb.rbw, 30e3);
    EXPECT_DOUBLE_EQ(bb.videoBandwidth, 3e3);
    EXPECT_FLOAT_EQ(bb.referenceLevel, -15.0f);

    AutoSCPIAnalyzerParameters scpi;
    // The 1 is the stored unit, kHz. It has to survive along with the 5 MHz when the field is left
    // empty.
    scpi.values["Frequency Start"] = {KRTValue(Frequency{5e6}), 1};
    panel = PanelFor(&scpi);
    Editor(panel, "Frequency Start")->GetTextField()->ChangeValue("");
    panel->Apply();
    EXPECT_DOUBLE_EQ(scpi.GetStart(), 5e6);
    EXPECT_EQ(scpi.values.at("Frequency Start").index, 1);
}

// An SCPI instrument whose stored feature set the rows come from.
class FeatureRowsTest : public ParametersPanelTest
{
protected:
    // The base builds the frame first. Then the store is pointed at the temporary folder before
    // the set goes in, so that the entry belongs to this test's folder.
    void SetUp() override
    {
        ParametersPanelTest::SetUp();
        KRTMapStore::Instance().SetDirectory(folder.Path());
        KRTMapStore::Instance().Set("QEL Technologies", "FR-1", "", Set());
        scpi.manufacturer = vna.manufacturer = "QEL Technologies";
        scpi.serial = vna.serial = "FR-1";
    }
    void TearDown() override
    {
        ParametersPanelTest::TearDown();
        // The store is a single shared instance that outlives the test, so the entry is taken out
        // and the directory moved off this test's folder before the fixture goes away.
        KRTMapStore::Instance().Remove("QEL Technologies", "FR-1");
        KRTMapStore::Instance().SetDirectory(folder.Path() + "/none", true);
    }

    // One feature for each rule on rows. Attenuation, Detector and Sweep Points give a row, Span,
    // Identity and Nothing give none, and Output Power gives one only for the network analyzer.
    static KRTFeatureSet Set()
    {
        auto feature = [](const char* label, KRTFeatureType type, KRTFeatureSetBehavior behavior,
                          std::vector<KRTValue> values) {
            KRTFeature f;
            f.label = label;
            f.type = static_cast<std::int32_t>(type);
            f.set_behavior = static_cast<std::int32_t>(behavior);
            f.values = std::move(values);
            f.default_index = 0;
            f.command = "X";
            return f;
        };
        KRTFeatureSet set;
        auto attenuation = feature("Attenuation", KRTFeatureType::Setup, KRTFeatureSetBehavior::Normal,
                                   {KRTValue(10.0), KRTValue(20.0)});
        // With unset disallowed and no automatic command, Value is the only state this row can
        // have.
        attenuation.unset = static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow);
        set.features.push_back(attenuation);
        auto detector = feature("Detector", KRTFeatureType::Setup, KRTFeatureSetBehavior::ProvidedOnly,
                                {KRTValue("POS"), KRTValue("SAMP"), KRTValue("RMS")});
        // An automatic command is what lets a row be Automatic; the default index of 1 makes SAMP
        // the entry shown behind it.
        detector.command_auto = "DET:AUTO ON";
        detector.default_index = 1;
        detector.unset = static_cast<std::int32_t>(KRTFeatureUnsetRule::Disallow);
        set.features.push_back(detector);
        set.features.push_back(feature("Span", KRTFeatureType::FrequencySpan, KRTFeatureSetBehavior::Normal,
                                       {KRTValue(Frequency{1e6})}));
        set.features.push_back(feature("Identity", KRTFeatureType::Setup, KRTFeatureSetBehavior::ReadOnly,
                                       {KRTValue("x")}));
        set.features.push_back(feature("Nothing", KRTFeatureType::Setup, KRTFeatureSetBehavior::Normal, {KRTValue()}));
        auto vnaOnly = feature("Output Power", KRTFeatureType::Setup, KRTFeatureSetBehavior::Normal,
                               {KRTValue(DecibelMilliwatts{-10.0f})});
        vnaOnly.modes = kKRTModeBitVna;
        set.features.push_back(vnaOnly);
        // The unset rule stays at its default, which lets this row be Unset.
        set.features.push_back(feature("Sweep Points", KRTFeatureType::SweepPoints, KRTFeatureSetBehavior::Normal,
                                       {KRTValue(std::int64_t{1001})}));
        return set;
    }

    test::TempDir folder;
    AutoSCPIAnalyzerParameters scpi;
    AutoSCPIVnaParameters vna;
};

TEST_F(FeatureRowsTest, RowsFollowTheStoredFeaturesThatTakeAValue)
{
    auto* panel = PanelFor(&scpi);
    EXPECT_THAT(panel->GetGridLines(),
                ElementsAre("Frequency Start", "Frequency Stop", "", "Attenuation", "Detector", "Sweep Points"));
    // PanelFor takes only AnalyzerParameters, so the panel is built here; the cast selects the
    // constructor that takes a feature record.
    auto* vnaPanel = new AutoSCPIAnalyzerParametersPanel(frame, static_cast<IFeatureParameters*>(&vna));
    EXPECT_THAT(vnaPanel->GetGridLines(), ElementsAre("Frequency Start", "Frequency Stop", "", "Attenuation",
                                                      "Detector", "Output Power", "Sweep Points"));
}

TEST_F(FeatureRowsTest, StartFrequencyComesFromTheFeatureValuesWhateverTheirKind)
{
    struct Case
    {
        const char* what;
        std::optional<KRTValue> stored;
        std::string text;
        int unit;
    };
    // With no stored unit the largest one that leaves at least 1 is chosen: 5000000 Hz is 5 with
    // unit 2, MHz, and 2500 Hz is 2.5 with unit 1, kHz. A missing value falls back to 10 MHz.
    const std::vector<Case> cases = {
        {"integer hertz", KRTValue(std::int64_t{5000000}), "5", 2},
        {"float hertz", KRTValue(2.5e3), "2.5", 1},
        {"a string", KRTValue("10 MHz"), "10", 2},
        {"missing", std::nullopt, "10", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The record is shared by the cases, so the previous case's value has to go or the missing
        // one would find it.
        scpi.values.erase("Frequency Start");
        if (c.stored)
            scpi.values["Frequency Start"] = {*c.stored, -1};
        auto* panel = PanelFor(&scpi);
        KRTVariantPanel* start = Editor(panel, "Frequency Start");
        EXPECT_EQ(start->GetTextField()->GetValue().utf8_string(), c.text);
        EXPECT_EQ(start->GetUnitChoice()->GetSelection(), c.unit);
        panel->Destroy();
    }
}

TEST_F(FeatureRowsTest, AutomaticAndUnsetFollowTheFeatureAndApplyStoresUnderTheLabel)
{
    scpi.values["Detector"] = {KRTValue(KRTFeatureAuto{}), -1};
    scpi.values["Sweep Points"] = {KRTValue(KRTFeatureUnset{}), -1};
    auto* panel = PanelFor(&scpi);

    // Automatic shows the default list entry behind the label.
    KRTVariantPanel* detector = Editor(panel, "Detector");
    EXPECT_EQ(detector->GetSetType(), VariantPanelSetType::Automatic);
    EXPECT_EQ(detector->GetStateLabel()->GetLabel(), "Automatic");
    EXPECT_EQ(detector->GetValueList()->GetStringSelection(), "SAMP");
    EXPECT_TRUE(detector->GetSpinButton()->IsShown());

    // No automatic command and unset disallowed: no way out of Value.
    EXPECT_FALSE(Editor(panel, "Attenuation")->GetSpinButton()->IsShown());

    KRTVariantPanel* points = Editor(panel, "Sweep Points");
    EXPECT_EQ(points->GetSetType(), VariantPanelSetType::Unset);
    wxSpinEvent spin(wxEVT_SPIN_DOWN, points->GetSpinButton()->GetId());
    points->GetSpinButton()->GetEventHandler()->ProcessEvent(spin);
    EXPECT_EQ(points->GetSetType(), VariantPanelSetType::Value) << "no automatic command: Unset wraps to Value";
    // The stored Unset held no number, so the field falls back to the feature's default, 1001.
    EXPECT_EQ(points->GetTextField()->GetValue(), "1001");
    points->GetTextField()->ChangeValue("401");

    Editor(panel, "Attenuation")->GetTextField()->ChangeValue("20");
    Editor(panel, "Frequency Start")->GetTextField()->ChangeValue("300");
    Editor(panel, "Frequency Start")->GetUnitChoice()->SetSelection(1);
    panel->Apply();

    // SAMP was only shown, not chosen, so the stored value must still be Automatic.
    EXPECT_EQ(scpi.values.at("Detector").value.index(), KRTValue::kAutomatic);
    // Equality covers the kind as well as the number: the text 401 has to come back as an integer
    // and 20 as a float, like the features' listed values.
    EXPECT_TRUE(scpi.values.at("Sweep Points").value == KRTValue(std::int64_t{401}));
    EXPECT_TRUE(scpi.values.at("Attenuation").value == KRTValue(20.0));
    EXPECT_DOUBLE_EQ(scpi.GetStart(), 300e3);
    EXPECT_EQ(scpi.values.at("Frequency Start").index, 1);
}

TEST_F(FeatureRowsTest, NetworkAnalyzerRangeGoesToItsOwnFeatureValues)
{
    // The network analyzer's key is Start Frequency while the row's label is Frequency Start, so
    // the panel has to map one to the other.
    vna.values["Start Frequency"] = {KRTValue(Frequency{1e9}), -1};
    auto* panel = new AutoSCPIAnalyzerParametersPanel(frame, static_cast<IFeatureParameters*>(&vna));
    EXPECT_EQ(Editor(panel, "Frequency Start")->GetTextField()->GetValue(), "1");
    EXPECT_EQ(Editor(panel, "Frequency Stop")->GetTextField()->GetValue(), "110");
    Editor(panel, "Frequency Stop")->GetTextField()->ChangeValue("3");
    Editor(panel, "Frequency Stop")->GetUnitChoice()->SetSelection(3);
    panel->Apply();
    EXPECT_EQ(vna.GetStartFrequency(), 1e9);
    EXPECT_EQ(vna.GetStopFrequency(), 3e9);
    EXPECT_EQ(vna.values.at("Stop Frequency").index, 3);
}

} // namespace
} // namespace qel
