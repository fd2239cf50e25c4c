/*
 * Checks how alarm identifiers reported by the controller become text for the user, using small
 * JSON tables written to a temporary folder. A test writes a table, passes raw identifier strings
 * and table paths to DescribeAlarms, and compares the resulting identifiers and text. The cases
 * cover the shapes an entry may take, the fallbacks when there is no usable entry, and the choice
 * among several paths. The last test checks the default paths by themselves.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotAlarmTable.h"
#include "RVL/Filesystem/Locations.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using Strings = std::vector<std::string>;

class DobotAlarmTableTest : public ::testing::Test
{
protected:
    // Writes a table and returns its path. The stream is a temporary that closes at the end of its
    // statement, so the text is on disk before the path is used. Calling again with the same name
    // replaces the table.
    std::string Table(const std::string& json, const std::string& name = "alarm_controller.json")
    {
        const std::string path = dir / name;
        std::ofstream(path) << json;
        return path;
    }
    DobotAlarmDescription Describe(const Strings& ids, const Strings& paths) { return DescribeAlarms(ids, paths); }

    test::TempDir dir;
};

TEST_F(DobotAlarmTableTest, EachIdentifierIsDescribedOnceInTheOrderFound)
{
    const std::string table = Table(R"({"22": "Joint limit", "23": {"title": "Overheat", "description": "Let it cool"}})");
    // The first string holds 22 twice and a 0. The 0 is dropped and 22 kept once, and a blank line
    // separates the two descriptions.
    const auto d = Describe({"[[22,0],[22]]", "23"}, {table});
    EXPECT_EQ(d.ids, "22, 23");
    EXPECT_EQ(d.text, "Joint limit\n\nOverheat\nLet it cool");
}

TEST_F(DobotAlarmTableTest, EntriesAreFoundInEveryGroupAndInEveryShape)
{
    const std::string table = Table(R"({
        "errors": {"1": "In errors"},
        "controller_alarms": {"2": {"en": {"description": "Localised", "solution": "Do this"}}},
        "response_codes": {"-3": {"title": "Titled", "en": {"description": "ignored"}}},
        "servo_alarms": {"4": {"description": "no title", "en": {"description": "From en"}}},
        "validation_rules": {"types": {"-4": "Parameter out of range"}},
        "5": 17
    })");
    struct Case
    {
        std::string id;
        std::string text;
    };
    // A rule under "types" is found by the leading digit and its sign, so -40001 uses "-4". The
    // full identifier is appended because one rule serves many identifiers.
    const Case cases[] = {
        {"1", "In errors"},
        {"2", "Localised\nDo this"},
        {"-3", "Titled"},
        {"4", "From en\nno title"},
        {"-40001", "Parameter out of range (-40001)"},
        // Too short for a validation rule, and an entry of no known shape.
        {"-400", "Unknown Alarm (-400)"},
        {"5", "Unknown Alarm (5)"},
        {"-50001", "Unknown Alarm (-50001)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe({c.id}, {table}).text, c.text) << c.id;
}

TEST_F(DobotAlarmTableTest, TheDefaultEntryNamesTheIdentifierItStandsFor)
{
    // The identifier goes after the title and not at the end of the text.
    const std::string table = Table(R"({"default": {"title": "Controller alarm", "description": "See the manual"}})");
    EXPECT_EQ(Describe({"98"}, {table}).text, "Controller alarm (98)\nSee the manual");
}

TEST_F(DobotAlarmTableTest, AMissingOrBrokenTableLeavesEveryAlarmUnknown)
{
    // The comment inside the table makes the JSON invalid, so the file opens but does not parse.
    const std::string broken = Table(R"({"22": "Joint limit", // comments are not JSON
    })");
    const std::string good = Table(R"({"22": "Joint limit"})", "other.json");
    // The first path that opens decides. In the second list the broken table hides the good one
    // behind it, and the alarm stays unknown.
    for (const Strings& paths : {Strings{dir / "missing.json"}, Strings{broken, good}, Strings{}})
        EXPECT_EQ(Describe({"22"}, paths).text, "Unknown Alarm (22)");
    // A later path serves when the earlier ones do not open.
    EXPECT_EQ(Describe({"22"}, {dir / "missing.json", good}).text, "Joint limit");
}

TEST_F(DobotAlarmTableTest, AValidationRuleThatIsNotTextStillShowsTheAlarm)
{
    // The rule matches by its key but holds a number, so the alarm falls back to the unknown text
    // and no exception escapes.
    const std::string table = Table(R"({"validation_rules": {"types": {"-4": 12}}})");
    EXPECT_EQ(Describe({"-40001"}, {table}).text, "Unknown Alarm (-40001)");
}

TEST_F(DobotAlarmTableTest, NoIdentifierGivesTheNoAlarmsText)
{
    // A zero, an empty list, an empty string and a word yield no identifier between them.
    const auto d = Describe({"[[0],[]]", "", "x"}, {});
    EXPECT_EQ(d.ids, "");
    EXPECT_EQ(d.text, "No parsed alarms.");
}

TEST_F(DobotAlarmTableTest, TheTableIsReadAnewForEveryDescription)
{
    const std::string path = Table(R"({"22": "Old"})");
    EXPECT_EQ(Describe({"22"}, {path}).text, "Old");
    // Same path, new content: a table cached from the first call would still say "Old".
    Table(R"({"22": "New"})");
    EXPECT_EQ(Describe({"22"}, {path}).text, "New");
}

TEST(DobotAlarmTablePaths, TheWorkingDirectoryComesBeforeTheProgramFolder)
{
    const Strings paths = DefaultDobotAlarmTablePaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "alarm_controller.json");
    // The link points to the running executable, so the expected folder does not depend on where
    // the test was started.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(paths[1], (self.parent_path() / "alarm_controller.json").string());
}

} // namespace
} // namespace qel
