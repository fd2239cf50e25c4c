#include "RVL/Visa/VisaLibrary.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qel {
namespace {

// The macro must expand to a string literal, since it is joined to the file name at compile time.
const std::string Absent1 = RVL_FAKE_VISA_DIR "/libabsent-one.so";
const std::string Absent2 = RVL_FAKE_VISA_DIR "/libabsent-two.so";
const std::string Full = RVL_FAKE_VISA_FULL;
const std::string NoReadAsync = RVL_FAKE_VISA_NO_READ_ASYNC;

struct LoaderCase
{
    const char* what;
    std::vector<std::string> candidates;
    std::string preference;
    bool loaded;
    std::vector<std::string> logged;    // in this order
    std::vector<std::string> notLogged;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoaderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoaderCase& c, std::ostream* os)
{
    *os << c.what << ", preference \"" << c.preference << "\"";
}

class VisaLoaderTable : public ::testing::TestWithParam<LoaderCase>
{
};

TEST_P(VisaLoaderTable, LogsAndResult)
{
    const LoaderCase& c = GetParam();
    // The views point into the strings of the parameter, which outlives the call.
    std::vector<std::string_view> candidates(c.candidates.begin(), c.candidates.end());
    VisaFunctionTable table;
    test::LogCapture log;
    EXPECT_EQ(LoadVisaLibrary(candidates, c.preference, table), c.loaded);

    std::string text = log.Text();
    std::size_t at = 0;
    for (const std::string& line : c.logged)
    {
        // Each search starts where the previous match ended, so lines that are present but in the
        // wrong order fail too.
        auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << text;
        at = found + line.size();
    }
    for (const std::string& line : c.notLogged)
        EXPECT_EQ(text.find(line), std::string::npos) << line << "\nlog:\n" << text;
    // The table is either complete or empty: no half-bound library is used.
    EXPECT_EQ(table.Flush != nullptr, c.loaded);
    EXPECT_EQ(table.OpenDefaultRM != nullptr, c.loaded);
}

// A preference is compared with the whole candidate: "libfakevisa.so" equals neither listed path,
// so nothing is tried. In the last case Full would load, but is not reached after NoReadAsync has
// opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisaLoaderTable,
    ::testing::Values(
        LoaderCase{"none", {Full}, "none", false, {"Warning: VISA is disabled by user setting."}, {"Loaded", "Failed"}},
        LoaderCase{"third present",
                   {Absent1, Absent2, Full, NoReadAsync},
                   "",
                   true,
                   {"Warning: Failed to load \"" + Absent1 + "\" (Error ", "Warning: Failed to load \"" + Absent2 + "\" (Error ",
                    "[SUCCESS] Loaded VISA library: " + Full},
                   {NoReadAsync, "not installed"}},
        LoaderCase{"exact preference",
                   {Absent1, NoReadAsync, Full},
                   Full,
                   true,
                   {"[SUCCESS] Loaded VISA library: " + Full},
                   {Absent1, "Loaded VISA library: " + NoReadAsync}},
        LoaderCase{"unknown preference",
                   {Absent1, Full},
                   "libfakevisa.so",
                   false,
                   {"Warning: VISA is not installed on the system."},
                   {"Failed to load", "Loaded"}},
        LoaderCase{"missing symbol",
                   {NoReadAsync, Full},
                   "",
                   false,
                   {"[SUCCESS] Loaded VISA library: " + NoReadAsync, "lacks the VISA function \"viReadAsync\""},
                   {"Loaded VISA library: " + Full, "not installed"}}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here, so "third present" becomes
        // "third_present". The names must also differ from each other.
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(VisaLoader, OurLibraryComesFirstAndIsFoundWithoutSearchPath)
{
    ASSERT_FALSE(GetVisaCandidates().empty());
    EXPECT_EQ(GetVisaCandidates().front(), "libqelvisa.so");
    VisaFunctionTable table;
    test::LogCapture log;
    // The preference limits the attempt to this one name, so another installed VISA cannot make
    // the test pass.
    EXPECT_TRUE(LoadVisaLibrary(GetVisaCandidates(), "libqelvisa.so", table)) << log.Text();
    EXPECT_NE(table.WriteAsync, nullptr);
}

} // namespace
} // namespace qel
