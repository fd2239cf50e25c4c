/*
 * Checks the viewer that shows one feature set as a mode list, a feature list and a property grid.
 * A test fills the fixture's set, opens the dialog on its address and selects entries by sending
 * list box events. Choosing a mode refills the feature list, and choosing a feature fills the grid
 * and disables it, which makes it read-only. The expected texts are read back from the controls.
 */
#include "GUI/FeatureSets/FeatureSetDialog.h"

#include "FeatureSetTestSupport.h"
#include "RVL/KRT/KRTFeatureSet.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>

namespace qel {
namespace {

class FeatureSetViewer : public test::FeatureSetWxTest
{
protected:
    ~FeatureSetViewer() override
    {
        // Destroy only schedules the deletion of a top-level window. Pump lets it happen here,
        // while the set the dialog was given by address is still alive, since members are
        // destroyed after this body.
        if (dialog)
            dialog->Destroy();
        Pump();
    }

    void Open()
    {
        dialog = new FeatureSetDialog(nullptr, &set);
        // Controls are found by window name and cast to their type, so a renamed or retyped
        // control gives null and stops at the ASSERT below.
        modes = Find<wxListBox>(*dialog, "modes");
        features = Find<wxListBox>(*dialog, "features");
        grid = Find<wxPropertyGrid>(*dialog, "grid");
        ASSERT_TRUE(modes && features && grid);
    }

    std::vector<std::string> Listed() const
    {
        std::vector<std::string> items;
        for (unsigned i = 0; i < features->GetCount(); ++i)
            items.push_back(features->GetString(i).utf8_string());
        return items;
    }

    // Each row as "name = shown value".
    std::vector<std::string> GridRows() const
    {
        std::vector<std::string> rows;
        for (auto it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
            rows.push_back((*it)->GetName().utf8_string() + " = " + (*it)->GetValueAsString().utf8_string());
        return rows;
    }

    KRTFeatureSet set;
    FeatureSetDialog* dialog = nullptr;
    wxListBox* modes = nullptr;
    wxListBox* features = nullptr;
    wxPropertyGrid* grid = nullptr;
};

TEST_F(FeatureSetViewer, BothModesListEveryFeatureAndAnEmptyLabelShowsItsIndex)
{
    for (const char* label : {"Reference Level", "", "Sweep Points", ""})
    {
        KRTFeature f;
        f.label = label;
        // Features 0 and 2 get the spectrum analyzer bit, 1 and 3 the VNA bit. Both modes are
        // still expected to list all four, so the bits do not filter the list.
        f.modes = set.features.size() % 2 ? kKRTModeBitVna : kKRTModeBitSpectrumAnalyzer;
        set.features.push_back(f);
    }
    Open();
    EXPECT_EQ(dialog->GetTitle(), "Feature Set");
    EXPECT_EQ(modes->GetCount(), 2u);
    EXPECT_EQ(modes->GetString(0), "Spectrum analyzer");
    EXPECT_EQ(modes->GetString(1), "VNA");
    EXPECT_TRUE(features->IsEmpty());
    // The number in brackets is the zero-based position in the whole set, not a count of
    // unlabelled features: the two empty labels sit at 1 and 3.
    const std::vector<std::string> all{"Reference Level", "Setup feature [1]", "Sweep Points", "Setup feature [3]"};
    Select(*modes, 0);
    EXPECT_EQ(Listed(), all);
    Select(*modes, 1);
    EXPECT_EQ(Listed(), all);
}

TEST_F(FeatureSetViewer, EmptySetListsNothingInEitherMode)
{
    Open();
    for (int mode : {0, 1})
    {
        Select(*modes, mode);
        EXPECT_TRUE(features->IsEmpty());
        EXPECT_EQ(grid->GetRoot()->GetChildCount(), 0u);
    }
}

TEST_F(FeatureSetViewer, GridShowsTheFeatureReadOnlyAndUnsetBehavioursAsTheEmptyEntry)
{
    KRTFeature f;
    f.label = "Référence";
    f.variable_name = "RefLevel";
    f.variable_auto_name = "RefLevel_Auto";
    f.command = "DISP:RLEV {RefLevel}";
    f.command_query = "DISP:RLEV?";
    f.command_auto = "DISP:RLEV:AUTO {RefLevel_Auto}";
    f.command_auto_query = "DISP:RLEV:AUTO?";
    f.type = static_cast<std::int32_t>(KRTFeatureType::FrequencySpan);
    // -1 stands for a behaviour that was not set. It selects choice 0, whose text is empty, so the
    // rows read "set_beh = " and "unset_beh = ".
    f.set_behavior = -1;
    f.unset = -1;
    set.features.push_back(f);
    KRTFeature other;
    other.type = static_cast<std::int32_t>(KRTFeatureType::FetchData); // no entry in the type table
    other.set_behavior = static_cast<std::int32_t>(KRTFeatureSetBehavior::Boolean);
    other.unset = 2;
    set.features.push_back(other);
    Open();
    // The grid starts enabled and becomes disabled with the first feature shown, so this check has
    // to come before the selections.
    EXPECT_TRUE(grid->IsEnabled());
    Select(*modes, 0);
    Select(*features, 0);
    // The iteration includes the category, which has no value, hence the first row with nothing
    // after the equals sign.
    EXPECT_EQ(GridRows(), (std::vector<std::string>{
                              "Feature Settings = ", "label = Référence", "variable_name = RefLevel",
                              "variable_auto_name = RefLevel_Auto", "command = DISP:RLEV {RefLevel}",
                              "command_query = DISP:RLEV?", "command_auto = DISP:RLEV:AUTO {RefLevel_Auto}",
                              "command_auto_query = DISP:RLEV:AUTO?", "type = Frequency Span", "set_beh = ",
                              "unset_beh = "}));
    EXPECT_EQ(grid->GetPropertyByName("set_beh")->GetChoiceSelection(), 0);
    EXPECT_EQ(grid->GetPropertyByName("unset_beh")->GetChoiceSelection(), 0);
    EXPECT_FALSE(grid->IsEnabled());

    Select(*features, 1);
    // A type without a table entry has to show as empty, not keep Frequency Span from the feature
    // shown before.
    EXPECT_EQ(grid->GetPropertyByName("type")->GetValueAsString(), "");
    EXPECT_EQ(grid->GetPropertyByName("set_beh")->GetValueAsString(), "Checkbox (on/off only)");
    EXPECT_EQ(grid->GetPropertyByName("unset_beh")->GetValueAsString(), "Show warning if unset");

    // Another mode refills the list without a selection; the grid keeps
    // showing the feature chosen before.
    Select(*modes, 1);
    EXPECT_EQ(features->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(grid->GetPropertyByName("unset_beh")->GetValueAsString(), "Show warning if unset");
    EXPECT_FALSE(grid->IsEnabled());
}

} // namespace
} // namespace qel
