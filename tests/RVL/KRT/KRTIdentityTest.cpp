/*
 * Checks how an instrument's identity reply is split and how a feature set is exported as JSON.
 * ParseIdentityReply keeps the fields as received, while IdentityStoreKey cleans them into the key
 * a stored set is found under. The export tests build a small set with ExportedSet and check its
 * text first, then the file holding that text.
 */
#include "RVL/KRT/KRTFeatureSetExport.h"
#include "RVL/KRT/KRTIdentity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel {
namespace {

// Missing fields stay empty and fields after the fourth are dropped. The reply "x" loses its only
// character as the line end and so gives four empty fields.
TEST(IdentityReply, FieldsAreTakenUntrimmedAndTheLineEndIsDropped)
{
    struct Case
    {
        std::string reply;
        KRTIdentityFields fields;
    };
    const Case cases[] = {
        {"Acme,SA-9,SN42,1.2.3\n", {"Acme", "SA-9", "SN42", "1.2.3"}},
        {"Acme, SA-9\n", {"Acme", " SA-9", "", ""}},
        {"A,B,C,D,E,F\n", {"A", "B", "C", "D"}},
        // Only the last character goes, whatever it is.
        {"Acme,SA-9,SN42,1.0\r\n", {"Acme", "SA-9", "SN42", "1.0\r"}},
        {"x", {"", "", "", ""}},
        {"", {"", "", "", ""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reply);
        const KRTIdentityFields f = ParseIdentityReply(c.reply);
        EXPECT_EQ(f.manufacturer, c.fields.manufacturer);
        EXPECT_EQ(f.name, c.fields.name);
        EXPECT_EQ(f.serial, c.fields.serial);
        EXPECT_EQ(f.firmware, c.fields.firmware);
    }
}

// The key takes the first and third field. Quotes around the whole reply go before the split, and
// a piece is trimmed again inside its own quotes: " SN 42 " in quotes becomes SN 42.
TEST(IdentityReply, StoreKeyIsTrimmedAndUnquotedAndNeedsThreeFields)
{
    struct Case
    {
        std::string reply;
        std::optional<KRTMapStoreKey> key;
    };
    const Case cases[] = {
        {"Acme,SA-9,SN42,1.0\n", KRTMapStoreKey{"Acme", "SN42"}},
        {" \"Acme Inc\" ,SA-9,\t\" SN 42 \"\r\n,1.0\n", KRTMapStoreKey{"Acme Inc", "SN 42"}},
        {"\"Acme,SA-9,SN42\"\n", KRTMapStoreKey{"Acme", "SN42"}},
        {"Acme,SA-9\n", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(IdentityStoreKey(c.reply), c.key);
    }
    // One quote alone is kept.
    EXPECT_EQ(TrimIdentityPiece(" \" "), "\"");
    // Only the outer pair of quotes goes; one inside the piece stays.
    EXPECT_EQ(TrimIdentityPiece("\"a\"b\""), "a\"b");
}

// value_format is set as well, although the exported keys expected below do not include it. The
// accented label serves the UTF-8 check.
KRTFeatureSet ExportedSet()
{
    KRTFeatureSet set;
    set.mode_names[KRTDeviceMode::SpectrumAnalyzer] = "SAN";
    set.block_format = 0;
    set.value_format = 0;
    KRTFeature f;
    f.label = "Référence";
    f.command = "DISP:RLEV {RefLevel}";
    set.features.push_back(f);
    return set;
}

TEST(FeatureSetExport, IsTheSetsOwnObjectTabIndentedWithUtf8KeptAsItIs)
{
    const std::string text = FeatureSetExportText(ExportedSet());
    const auto json = nlohmann::ordered_json::parse(text);
    // ordered_json keeps the order of the text, so comparing the key list also checks the order of
    // writing.
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "mode_names", "block_format", "features"}));
    EXPECT_TRUE(text.starts_with("{\n\t\"version\": 2,\n\t\"mode_names\": ")) << text;
    EXPECT_NE(text.find("\n\t\t{\n\t\t\t\""), std::string::npos) << text; // a feature, two levels down
    EXPECT_NE(text.find("Référence"), std::string::npos);
    // Unlike a file of the map store, an export does not say which instrument it came from.
    EXPECT_EQ(text.find("manufacturer"), std::string::npos);
    EXPECT_EQ(text.find("serial_id"), std::string::npos);
}

// The byte FF cannot occur in UTF-8, so the JSON text cannot be made. The call must throw without
// leaving even an empty file behind.
TEST(FeatureSetExport, InvalidUtf8WritesNothing)
{
    KRTFeatureSet set = ExportedSet();
    set.features[0].label = "bad \xff byte";
    test::TempDir dir;
    const std::string path = dir / "out.json";
    EXPECT_ANY_THROW(ExportFeatureSet(set, path));
    EXPECT_FALSE(std::filesystem::exists(path));

    // The same path then takes a valid set, which shows that the failure came from the label and
    // not from the path.
    ExportFeatureSet(ExportedSet(), path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), FeatureSetExportText(ExportedSet()));
}

} // namespace
} // namespace qel
