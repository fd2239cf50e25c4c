/*
 * Checks the editor for one stored value: how it picks a text field, a list or a check box, shows
 * the value in a unit, and reads it back. The tests call Show to load a value, change a control
 * directly or send a spin event, and then read with GetSCPIValue, whose result tells whether there
 * was something to read. A stored value is a value and the index of its unit, where -1 means none.
 * One panel serves a whole test, so Show has to fit it to each new value, and control pointers are
 * fetched again afterwards.
 */
#include "GUI/Properties/KRTVariantPanel.h"

#include "PropertiesFixtures.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <optional>

namespace qel {
namespace {

class KRTVariantPanelTest : public test::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The base can end without a frame, and then the panel stays null.
        if (frame)
            panel = new KRTVariantPanel(frame);
    }

    // The two flags say whether Automatic and Unset are allowed, apart from the state the value
    // starts in. The assertion leaves only this helper on failure, so the calling test runs on.
    void Show(const SCPIStoredValue& value, KRTFeatureSetBehavior behavior = KRTFeatureSetBehavior::Normal,
              VariantPanelSetType type = VariantPanelSetType::Value, bool automatic = false, bool unset = false,
              const KRTFeature* feature = nullptr)
    {
        ASSERT_TRUE(panel->SetSCPIValue(value, type, behavior, automatic, unset, feature));
    }

    void Spin(wxEventType direction)
    {
        wxSpinEvent event(direction, panel->GetSpinButton()->GetId());
        event.SetEventObject(panel->GetSpinButton());
        panel->GetSpinButton()->GetEventHandler()->ProcessEvent(event);
    }

    KRTVariantPanel* panel = nullptr;
};

struct ShownCase
{
    const char* what;
    SCPIStoredValue value;
    std::string text;
    int unit; // -1: no unit choice
    KRTValue readBack;
};

TEST_F(KRTVariantPanelTest, ValuesShowInTheirUnitAndReadBackUnchanged)
{
    // Without a stored unit the largest one that leaves at least 1 is taken; a stored one wins, so
    // 500 kHz stored in MHz shows 0.5, and index 9, past the list, falls back to MHz. At 50 ohms
    // dBuV is dBm plus 106.9897, which makes -60 dBm 46.9897. The long integer is -(2^53 + 1),
    // which a double cannot hold, so it must not pass through one.
    const std::vector<ShownCase> cases = {
        {"2 GHz picks GHz", {KRTValue(Frequency{2e9}), -1}, "2", 3, KRTValue(Frequency{2e9})},
        {"999 Hz stays Hz", {KRTValue(Frequency{999.0}), -1}, "999", 0, KRTValue(Frequency{999.0})},
        {"stored MHz below 1 MHz", {KRTValue(Frequency{500e3}), 2}, "0.5", 2, KRTValue(Frequency{500e3})},
        {"unknown unit shows MHz", {KRTValue(Frequency{5e6}), 9}, "5", 2, KRTValue(Frequency{5e6})},
        {"kHz", {KRTValue(Frequency{2400.0}), -1}, "2.4", 1, KRTValue(Frequency{2400.0})},
        {"dBm", {KRTValue(DecibelMilliwatts{-60.0f}), -1}, "-60", 0, KRTValue(DecibelMilliwatts{-60.0f})},
        {"dBuV", {KRTValue(DecibelMilliwatts{-60.0f}), 1}, "46.9897", 1, KRTValue(DecibelMilliwatts{-60.0f})},
        {"integer", {KRTValue(std::int64_t{-9007199254740993}), -1}, "-9007199254740993", -1,
         KRTValue(std::int64_t{-9007199254740993})},
        {"float", {KRTValue(2.5), -1}, "2.5", -1, KRTValue(2.5)},
        {"string", {KRTValue("SENS:DET POS"), -1}, "SENS:DET POS", -1, KRTValue("SENS:DET POS")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Show(c.value);
        ASSERT_NE(panel->GetTextField(), nullptr);
        EXPECT_EQ(panel->GetTextField()->GetValue().utf8_string(), c.text);
        if (c.unit < 0)
            EXPECT_EQ(panel->GetUnitChoice(), nullptr);
        else
        {
            ASSERT_NE(panel->GetUnitChoice(), nullptr);
            EXPECT_EQ(panel->GetUnitChoice()->GetSelection(), c.unit);
        }
        SCPIStoredValue out;
        ASSERT_TRUE(panel->GetSCPIValue(out));
        // The index read is the unit on screen, not the one stored: -1 and 9 come back as a real
        // entry when there is a unit choice.
        EXPECT_EQ(out.index, c.unit);
        ASSERT_EQ(out.value.index(), c.readBack.index());
        // dBuV goes through rounded text, so amplitudes are compared as floats within a small
        // tolerance; integers and strings must match exactly.
        if (c.readBack.index() == KRTValue::kAmplitude)
            EXPECT_FLOAT_EQ(out.value.Amplitude(), c.readBack.Amplitude());
        else if (c.readBack.index() == KRTValue::kFrequency)
            EXPECT_DOUBLE_EQ(out.value.Frequency().hertz, c.readBack.Frequency().hertz);
        else
            EXPECT_TRUE(out.value == c.readBack);
    }
}

TEST_F(KRTVariantPanelTest, TextThatDoesNotParseReadsNothingButTheUnit)
{
    struct Case
    {
        SCPIStoredValue value;
        const char* typed;
    };
    // Reading takes the whole text or nothing: a decimal comma, letters after digits and spaces
    // alone are all refused.
    const std::vector<Case> cases = {
        {{KRTValue(Frequency{1e6}), -1}, ""},       {{KRTValue(Frequency{1e6}), -1}, "1,5"},
        {{KRTValue(std::int64_t{1}), -1}, "12abc"}, {{KRTValue(2.0), -1}, "two"},
        {{KRTValue(DecibelMilliwatts{0.0f}), -1}, "   "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        Show(c.value);
        panel->GetTextField()->ChangeValue(c.typed);
        // Filled with a string and 42 so that both outcomes show: the value must be left alone
        // while the index is overwritten with the unit on screen, or -1 without a unit choice.
        SCPIStoredValue out{KRTValue("before"), 42};
        EXPECT_FALSE(panel->GetSCPIValue(out));
        EXPECT_EQ(out.value.index(), KRTValue::kString) << "the old value stays";
        EXPECT_EQ(out.index, panel->GetUnitChoice() ? panel->GetUnitChoice()->GetSelection() : -1);
    }
}

TEST_F(KRTVariantPanelTest, TheUserUnitChoiceScalesTheTypedNumber)
{
    Show({KRTValue(Frequency{1e6}), -1});
    panel->GetTextField()->ChangeValue("  250  ");
    panel->GetUnitChoice()->SetSelection(1);
    SCPIStoredValue out;
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_DOUBLE_EQ(out.value.Frequency().hertz, 250e3);
    EXPECT_EQ(out.index, 1);

    // The stored unit is dBuV, so 46.9897 typed there reads as 46.9897 - 106.9897 = -60 dBm.
    Show({KRTValue(DecibelMilliwatts{0.0f}), 1});
    panel->GetTextField()->ChangeValue("46.9897");
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_NEAR(out.value.Amplitude(), -60.0f, 1e-4f);
}

TEST_F(KRTVariantPanelTest, UnitChoicesAreTheSharedListsAndDbuvOnlyForAValueStoredInIt)
{
    const auto entries = [this] {
        std::vector<std::string> texts;
        for (const wxString& text : panel->GetUnitChoice()->GetStrings())
            texts.push_back(text.utf8_string());
        return texts;
    };
    Show({KRTValue(Frequency{1e6}), -1});
    EXPECT_EQ(entries(), (std::vector<std::string>{"Hz", "kHz", "MHz", "GHz"}));
    Show({KRTValue(DecibelMilliwatts{-10.0f}), -1});
    EXPECT_EQ(entries(), std::vector<std::string>{"dBm"});
    Show({KRTValue(DecibelMilliwatts{-10.0f}), 0});
    EXPECT_EQ(entries(), std::vector<std::string>{"dBm"});
    Show({KRTValue(DecibelMilliwatts{-10.0f}), 1});
    EXPECT_EQ(entries(), (std::vector<std::string>{"dBm", "dB\xC2\xB5V"}));
}

TEST_F(KRTVariantPanelTest, ValueListSelectsTheLastEqualEntryAndReadsTheListedValue)
{
    KRTFeature feature;
    feature.set_behavior = static_cast<std::int32_t>(KRTFeatureSetBehavior::ProvidedOnly);
    // Entries 0 and 2 are equal, so the search must go on past the first match and settle on 2.
    // The mixed kinds show that an entry is formatted by its own kind, amounts with their unit.
    feature.values = {KRTValue(std::int64_t{1}), KRTValue(Frequency{2e6}), KRTValue(std::int64_t{1}),
                      KRTValue(DecibelMilliwatts{-10.0f}), KRTValue("Peak"), KRTValue(KRTFeatureAuto{})};

    Show({KRTValue(std::int64_t{1}), -1}, KRTFeatureSetBehavior::ProvidedOnly, VariantPanelSetType::Value, false,
         false, &feature);
    wxComboBox* list = panel->GetValueList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(panel->GetTextField(), nullptr);
    EXPECT_EQ(list->GetSelection(), 2);
    EXPECT_EQ(list->GetString(1), "2 MHz");
    EXPECT_EQ(list->GetString(3), "-10 dBm");
    EXPECT_EQ(list->GetString(5), "Automatic");

    list->SetSelection(1);
    SCPIStoredValue out;
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_TRUE(out.value == KRTValue(Frequency{2e6}));
    EXPECT_EQ(out.index, -1);

    // A value the list lacks (an integer 1.0 is not the integer 1) shows the first entry.
    Show({KRTValue(1.0), -1}, KRTFeatureSetBehavior::ProvidedOnly, VariantPanelSetType::Value, false, false, &feature);
    EXPECT_EQ(panel->GetValueList()->GetSelection(), 0);
}

TEST_F(KRTVariantPanelTest, BooleanReadsZeroOrOneAndReadOnlyIsNeverRead)
{
    // ON and 0.5 tick the box, 0 and an empty value do not. Whatever kind was stored, the box
    // reads back as the integer 1 or 0.
    for (const auto& [stored, checked] : std::vector<std::pair<KRTValue, bool>>{
             {KRTValue("ON"), true}, {KRTValue(std::int64_t{0}), false}, {KRTValue(0.5), true}, {KRTValue(), false}})
    {
        Show({stored, -1}, KRTFeatureSetBehavior::Boolean);
        ASSERT_NE(panel->GetCheckBox(), nullptr);
        EXPECT_EQ(panel->GetCheckBox()->GetLabel(), "Enabled");
        EXPECT_EQ(panel->GetCheckBox()->GetValue(), checked);
        SCPIStoredValue out;
        ASSERT_TRUE(panel->GetSCPIValue(out));
        EXPECT_TRUE(out.value == KRTValue(std::int64_t{checked ? 1 : 0}));
        panel->GetCheckBox()->SetValue(!checked);
        ASSERT_TRUE(panel->GetSCPIValue(out));
        EXPECT_TRUE(out.value == KRTValue(std::int64_t{checked ? 0 : 1}));
    }

    Show({KRTValue(std::int64_t{7}), -1}, KRTFeatureSetBehavior::ReadOnly);
    ASSERT_NE(panel->GetTextField(), nullptr);
    // The field of a read-only value still takes typing; what keeps the value is that GetSCPIValue
    // returns false and leaves the old one in place.
    EXPECT_TRUE(panel->GetTextField()->IsEditable());
    panel->GetTextField()->ChangeValue("8");
    SCPIStoredValue out{KRTValue(std::int64_t{7}), -1};
    EXPECT_FALSE(panel->GetSCPIValue(out));
    EXPECT_TRUE(out.value == KRTValue(std::int64_t{7}));
}

TEST_F(KRTVariantPanelTest, SpinRingSkipsWhatTheFeatureDoesNotAllow)
{
    // Automatic allowed, unset not: either direction reaches Automatic, the next step Value.
    for (const wxEventType direction : {wxEVT_SPIN_DOWN, wxEVT_SPIN_UP})
    {
        Show({KRTValue(Frequency{1e6}), -1}, KRTFeatureSetBehavior::Normal, VariantPanelSetType::Value, true, false);
        EXPECT_TRUE(panel->GetSpinButton()->IsShown());
        Spin(direction);
        EXPECT_EQ(panel->GetSetType(), VariantPanelSetType::Automatic);
        EXPECT_TRUE(panel->GetStateLabel()->IsShown());
        EXPECT_EQ(panel->GetStateLabel()->GetLabel(), "Automatic");
        // The field is hidden and not destroyed, so its text is there again when Value comes back.
        EXPECT_FALSE(panel->GetTextField()->IsShown());
        Spin(direction);
        EXPECT_EQ(panel->GetSetType(), VariantPanelSetType::Value);
        EXPECT_FALSE(panel->GetStateLabel()->IsShown());
        EXPECT_TRUE(panel->GetTextField()->IsShown());
    }

    // Both allowed: down walks Value, Automatic, Unset; up walks back.
    Show({KRTValue(std::int64_t{3}), -1}, KRTFeatureSetBehavior::Normal, VariantPanelSetType::Value, true, true);
    Spin(wxEVT_SPIN_DOWN);
    Spin(wxEVT_SPIN_DOWN);
    EXPECT_EQ(panel->GetSetType(), VariantPanelSetType::Unset);
    EXPECT_EQ(panel->GetStateLabel()->GetLabel(), "Unset");
    SCPIStoredValue out;
    // Unset counts as something to read: the call succeeds and gives the Unset value in place of
    // the 3.
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_EQ(out.value.index(), KRTValue::kUnset);
    Spin(wxEVT_SPIN_UP);
    EXPECT_EQ(panel->GetSetType(), VariantPanelSetType::Automatic);

    // Neither: no spin button to press.
    Show({KRTValue(std::int64_t{3}), -1});
    EXPECT_FALSE(panel->GetSpinButton()->IsShown());
}

TEST_F(KRTVariantPanelTest, AutomaticReadsAutomaticYetKeepsTheTypedText)
{
    Show({KRTValue(Frequency{1e6}), -1}, KRTFeatureSetBehavior::Normal, VariantPanelSetType::Automatic, true, false);
    EXPECT_EQ(panel->GetStateLabel()->GetLabel(), "Automatic");
    EXPECT_EQ(panel->GetTextField()->GetValue(), "1");
    // Automatic is read without parsing the hidden text, so even this text must not make the read
    // fail. The unit is still reported: 2 for MHz.
    panel->GetTextField()->ChangeValue("not a number");
    SCPIStoredValue out;
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_EQ(out.value.index(), KRTValue::kAutomatic);
    EXPECT_EQ(out.index, 2);

    panel->GetTextField()->ChangeValue("123");
    // Unset is not allowed, so one step down from Automatic wraps to Value; the 123 typed
    // meanwhile is then read in MHz.
    Spin(wxEVT_SPIN_DOWN);
    EXPECT_EQ(panel->GetSetType(), VariantPanelSetType::Value);
    EXPECT_EQ(panel->GetTextField()->GetValue(), "123");
    ASSERT_TRUE(panel->GetSCPIValue(out));
    EXPECT_DOUBLE_EQ(out.value.Frequency().hertz, 123e6);
}

} // namespace
} // namespace qel
