/*
 * Exercises KRTMapStore against a real folder: one JSON file per instrument, named from a file key
 * and holding manufacturer, serial number and feature set. SetDirectory comes first, since it
 * creates the folder and loads what lies there; then Set writes, Find looks up and Remove deletes.
 * Tests imitate a restart by pointing a second store at the same folder, and imitate other
 * programs by writing files directly. The helper functions build sets told apart by their label
 * and list the files that exist.
 */
#include "RVL/KRT/KRTMapStore.h"

#include "support/ErrorText.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;

// A set with one feature; the label is the mark by which a test recognises which set it got back.
KRTFeatureSet SetLabelled(const std::string& label)
{
    KRTFeatureSet set;
    set.features.resize(1);
    set.features[0].label = label;
    return set;
}

// Reads in binary so that the comparison sees the exact bytes. A file that cannot be opened gives
// an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary and closes at the end of the statement, so the content is complete
// before a store reads it. Missing folders are not created here.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Builds the text of a file as the store lays it out, so a test can place one in the folder
// without going through Set.
std::string StoreFile(const std::string& manufacturer, const std::string& serial, const std::string& label)
{
    nlohmann::ordered_json json;
    json["version"] = 1;
    json["manufacturer"] = manufacturer;
    json["serial_id"] = serial;
    to_json(json["feature_set"], SetLabelled(label));
    return json.dump(2);
}

// Every file below root, as paths relative to it.
std::set<std::string> FilesBelow(const std::string& root)
{
    std::set<std::string> files;
    // Throws when root does not exist, so a test that expects an empty result also proves that the
    // folder is there. Folders are not listed.
    for (const auto& item : stdfs::recursive_directory_iterator(root))
        if (!item.is_directory())
            files.insert(stdfs::relative(item.path(), root).string());
    return files;
}

// Each test gets its own temporary folder.
class KRTMapStoreTest : public ::testing::Test
{
protected:
    test::TempDir m_root;
    // Must stay below m_root, whose value its initialiser uses. The folder is not created here:
    // SetDirectory has to do that, and tests that place files beforehand create it themselves.
    std::string m_folder = m_root / "data/SCPI";
};

// Takes one run from each part and joins them with a hyphen. " MY1234,5" skips the space and stops
// at the comma, giving MY1234. Bytes outside ASCII are not letters here, so the umlaut in front of
// "ber" is skipped. A part without letters or digits becomes empty, which leaves at least "-".
TEST(MakeFeatureSetFileKey, TakesTheFirstRunOfLettersAndDigitsUpperCased)
{
    struct Case
    {
        std::string manufacturer, serial, key;
    };
    const std::vector<Case> cases = {
        {"Keysight Technologies", "MY51234567", "KEYSIGHT-MY51234567"},
        {"Rohde&Schwarz", " MY1234,5", "ROHDE-MY1234"},
        {"", "", "-"},
        {"../../x", "..", "X-"},
        {"\xC3\x9C" "ber", "a\nb", "BER-A"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MakeFeatureSetFileKey(c.manufacturer, c.serial), c.key) << c.manufacturer;
        EXPECT_EQ(MakeSafeFileKey(c.key), c.key) << "made keys keep their names";
    }
}

TEST(MakeSafeFileKey, MapsEveryUnsafeKeyToAStablePlainName)
{
    // The s suffix builds the strings with their length, so "a\0b"s keeps the zero byte and what
    // follows it; a plain literal would end at "a".
    for (const std::string& key : {"../../x"s, "a/b"s, ".."s, "a\0b"s, "a\nb"s, "a\\b"s, ".hidden"s, ""s, "\x7F"s})
    {
        const std::string safe = MakeSafeFileKey(key);
        EXPECT_NE(safe, key);
        EXPECT_EQ(MakeSafeFileKey(key), safe) << "stable";
        // Applying the function twice must change nothing, so a name that has already been through
        // it can be passed in again.
        EXPECT_EQ(MakeSafeFileKey(safe), safe) << "a safe name is itself safe";
        EXPECT_EQ(safe.find_first_of("/\\."s + '\0'), std::string::npos) << safe;
    }
    // Replacing every bad character by the same filler would turn both keys into one name and let
    // one instrument overwrite the other.
    EXPECT_NE(MakeSafeFileKey("a/b"), MakeSafeFileKey("a\\b")) << "distinct keys stay distinct";
    // A dot inside a name, a space and UTF-8 letters are allowed and stay unchanged.
    for (const char* key : {"KEYSIGHT-MY51234567", "My Analyzer", "x.y", "n\xC3\xA4me"})
        EXPECT_EQ(MakeSafeFileKey(key), key);
}

TEST_F(KRTMapStoreTest, SetWritesTheFileNamedFromTheIdentityAndLoadsItBack)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    // The empty third argument asks the store to make the file key from manufacturer and serial
    // number.
    store.Set("Keysight Technologies", "MY51234567", "", SetLabelled("Span"));
    EXPECT_EQ(FilesBelow(m_folder), std::set<std::string>{"KEYSIGHT-MY51234567.json"});
    const auto json = nlohmann::ordered_json::parse(ReadText(m_folder + "/KEYSIGHT-MY51234567.json"));
    // dump() without an indent removes the layout, so this compares content and key order only.
    // The indentation is checked separately on the raw text.
    EXPECT_EQ(json.dump(), R"({"version":1,"manufacturer":"Keysight Technologies","serial_id":"MY51234567",)"
                           R"("feature_set":{"version":2,"mode_names":{},"block_format":{"additional_characters":-1},)"
                           R"("features":[{"label":"Span","type":"setup","modes":"all"}]}})");
    EXPECT_NE(ReadText(m_folder + "/KEYSIGHT-MY51234567.json").find("\n  \"manufacturer\""), std::string::npos)
        << "indented by two spaces";

    // A second store has nothing in memory, so whatever it finds was read from the file.
    KRTMapStore reloaded;
    reloaded.SetDirectory(m_folder);
    const auto entry = reloaded.Find("Keysight Technologies", "MY51234567");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->file_key, "KEYSIGHT-MY51234567");
    ASSERT_EQ(entry->feature_set.features.size(), 1u);
    EXPECT_EQ(entry->feature_set.features[0].label, "Span");
}

// Find falls back to the entry with an empty serial number when there is none for the exact one.
// Remove does not: it needs the exact identity, or removing one unit would take the set away from
// all units of that maker.
TEST_F(KRTMapStoreTest, EmptySerialEntryServesEveryUnitOfItsMakerButIsNotRemovedForOne)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "", "", SetLabelled("generic"));
    const auto entry = store.Find("ACME", "SN42");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->feature_set.features[0].label, "generic");
    EXPECT_FALSE(store.Find("Other", "SN42"));
    store.Remove("ACME", "SN42");
    EXPECT_TRUE(store.Find("ACME", ""));
    EXPECT_TRUE(stdfs::exists(m_folder + "/ACME-.json"));
    store.Remove("ACME", "");
    // SN42 now finds nothing, which confirms that its earlier hit came from the generic entry.
    EXPECT_FALSE(store.Find("ACME", "SN42"));
    EXPECT_TRUE(FilesBelow(m_folder).empty());
}

// Two of the six files load: good.json and seven.json, so a different version number alone does
// not bar a file. A missing manufacturer does. The name ".json" has no extension in the eyes of
// std::filesystem.
TEST_F(KRTMapStoreTest, LoadingSkipsForeignAndBrokenFilesWithOneLineForTheBrokenOne)
{
    stdfs::create_directories(m_folder);
    WriteText(m_folder + "/notes.txt", "not a feature set");
    WriteText(m_folder + "/x.json", "{ not json");
    WriteText(m_folder + "/.json", "{}");
    WriteText(m_folder + "/good.json", StoreFile("ACME", "1", "kept"));
    auto seven = nlohmann::ordered_json::parse(StoreFile("ACME", "7", "seven"));
    seven["version"] = 7;
    WriteText(m_folder + "/seven.json", seven.dump());
    WriteText(m_folder + "/nomaker.json", R"({"version":1,"serial_id":"1","feature_set":{}})");

    // Must exist before SetDirectory, because loading and its messages happen inside that call.
    test::LogCapture log;
    KRTMapStore store;
    store.SetDirectory(m_folder);
    EXPECT_EQ(log.Count("Failed to load feature set from x.json: "), 1u);
    EXPECT_EQ(log.Count("Failed to load feature set from nomaker.json: "), 1u);
    EXPECT_EQ(log.Count("notes.txt"), 0u);
    EXPECT_EQ(log.Count("Set SCPI feature set storage location to " + m_folder), 1u);
    EXPECT_TRUE(store.Find("ACME", "1"));
    EXPECT_TRUE(store.Find("ACME", "7"));
    EXPECT_EQ(store.GetKeys().size(), 2u);
}

// The order of a directory listing is not defined, so either file may win; the test accepts both
// names but only one entry.
TEST_F(KRTMapStoreTest, SecondFileOfOneInstrumentIsNotLoadedAndNotDeleted)
{
    stdfs::create_directories(m_folder);
    WriteText(m_folder + "/a.json", StoreFile("ACME", "1", "a"));
    WriteText(m_folder + "/b.json", StoreFile("ACME", "1", "b"));
    KRTMapStore store;
    store.SetDirectory(m_folder);
    ASSERT_EQ(store.GetKeys().size(), 1u);
    const std::string first = store.Find("ACME", "1")->file_key;
    EXPECT_TRUE(first == "a" || first == "b");
    EXPECT_EQ(FilesBelow(m_folder).size(), 2u);

    store.SetDirectory(m_folder, true);
    EXPECT_TRUE(store.GetKeys().empty()) << "skipping the load still forgets the old entries";
}

// Both serial numbers are cut at the comma and give ACME-MY1234, so the second instrument needs a
// name of its own.
TEST_F(KRTMapStoreTest, IdentitiesSharingAKeyKeepTheirOwnFilesAcrossARestartAndARemoval)
{
    ASSERT_EQ(MakeFeatureSetFileKey("ACME", "MY1234,5"), MakeFeatureSetFileKey("ACME", "MY1234,6"));
    {
        // The inner block ends this store's life, so what the next one knows comes from the files.
        KRTMapStore store;
        store.SetDirectory(m_folder);
        store.Set("ACME", "MY1234,5", "", SetLabelled("five"));
        store.Set("ACME", "MY1234,6", "", SetLabelled("six"));
        // Storing again finds the same distinct file rather than a third one.
        store.Set("ACME", "MY1234,6", "", SetLabelled("six again"));
        const auto files = FilesBelow(m_folder);
        EXPECT_EQ(files.size(), 2u);
        EXPECT_TRUE(files.contains("ACME-MY1234.json")) << "the first instrument keeps the usual name";
    }

    KRTMapStore store;
    store.SetDirectory(m_folder);
    const auto five = store.Find("ACME", "MY1234,5");
    const auto six = store.Find("ACME", "MY1234,6");
    ASSERT_TRUE(five && six);
    EXPECT_EQ(five->feature_set.features[0].label, "five");
    EXPECT_EQ(six->feature_set.features[0].label, "six again");

    store.Remove("ACME", "MY1234,5");
    EXPECT_FALSE(store.Find("ACME", "MY1234,5"));
    // A further store shows that the removal reached the disk and took only the file of the first
    // instrument.
    KRTMapStore restarted;
    restarted.SetDirectory(m_folder);
    EXPECT_FALSE(restarted.Find("ACME", "MY1234,5"));
    ASSERT_TRUE(restarted.Find("ACME", "MY1234,6"));
    EXPECT_EQ(restarted.Find("ACME", "MY1234,6")->feature_set.features[0].label, "six again");
    EXPECT_EQ(FilesBelow(m_folder).size(), 1u);
}

// The store's entry still links shared.json to serial number 1, but the file now names 2. Remove
// therefore has to go by what the file says, not by its name alone.
TEST_F(KRTMapStoreTest, ARemovalNeverDeletesAFileThatNamesAnotherInstrument)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "1", "shared", SetLabelled("one"));
    // Another program run wrote a second instrument's set under that name.
    WriteText(m_folder + "/shared.json", StoreFile("ACME", "2", "two"));
    store.Remove("ACME", "1");
    EXPECT_NE(ReadText(m_folder + "/shared.json").find("two"), std::string::npos);
}

// Lookups without a folder simply find nothing. Changes throw on each call, while the log gets the
// message once for all three.
TEST_F(KRTMapStoreTest, WithoutDirectorySetAndRemoveThrowEveryTimeButLogOnce)
{
    test::LogCapture log;
    KRTMapStore store;
    const std::string message = "Failed to use SCPI feature map: no directory set";
    EXPECT_TRUE(test::ErrorText([&] { store.Set("A", "1", "", {}); }).ends_with(message));
    EXPECT_TRUE(test::ErrorText([&] { store.Set("A", "1", "", {}); }).ends_with(message));
    EXPECT_TRUE(test::ErrorText([&] { store.Remove("A", "1"); }).ends_with(message));
    EXPECT_EQ(log.Count(message), 1u);
    EXPECT_FALSE(store.Find("A", "1"));
    EXPECT_TRUE(store.GetKeys().empty());
}

// With the same key the file is overwritten in place; with a new key second.json appears and
// first.json goes, so one instrument does not leave two files behind.
TEST_F(KRTMapStoreTest, ReplacingMovesTheFileOnlyWhenItsKeyChanged)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "1", "first", SetLabelled("one"));
    const auto kept = store.Find("ACME", "1");
    store.Set("ACME", "1", "first", SetLabelled("two"));
    EXPECT_EQ(FilesBelow(m_folder), std::set<std::string>{"first.json"});
    EXPECT_NE(ReadText(m_folder + "/first.json").find("two"), std::string::npos);
    store.Set("ACME", "1", "second", SetLabelled("three"));
    EXPECT_EQ(FilesBelow(m_folder), std::set<std::string>{"second.json"});
    EXPECT_EQ(kept->feature_set.features[0].label, "one") << "a found entry outlives its replacement";
}

// Set does not throw when writing fails: it logs, keeps the file on disk and still changes the
// entry in memory. The two can therefore differ until a later write succeeds.
TEST_F(KRTMapStoreTest, FailedWriteKeepsThePreviousFileIntact)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "1", "", SetLabelled("good"));
    const std::string path = m_folder + "/ACME-1.json";
    const std::string before = ReadText(path);

    test::LogCapture log;
    // Text that is not UTF-8 cannot be written as JSON.
    store.Set("ACME", "1", "", SetLabelled("bad \xFF"));
    EXPECT_EQ(ReadText(path), before);
    // Nor can a file whose temporary name is taken by a folder.
    stdfs::create_directories(path + ".tmp/inside");
    // The folder in the way has content, so it can neither be opened as a file nor removed like an
    // empty folder.
    store.Set("ACME", "1", "", SetLabelled("blocked"));
    EXPECT_EQ(ReadText(path), before);
    // A failed write under a new key keeps the old file too.
    store.Set("ACME", "1", "renamed", SetLabelled("bad \xFF"));
    EXPECT_EQ(ReadText(path), before);
    // Two failures fall under the old key, the bad label and the blocked name; the third is logged
    // under the new key.
    EXPECT_EQ(log.Count("Failed to write feature set file ACME-1: "), 2u);
    EXPECT_EQ(log.Count("Failed to write feature set file renamed: "), 1u);
    EXPECT_EQ(store.Find("ACME", "1")->feature_set.features[0].label, "bad \xFF") << "the map keeps the change";
    // The blocking folder goes first, so that a leftover temporary file would show in the listing.
    stdfs::remove_all(path + ".tmp");
    EXPECT_EQ(FilesBelow(m_folder), std::set<std::string>{"ACME-1.json"}) << "no temporary file left";
}

TEST_F(KRTMapStoreTest, HostileIdentitiesAndKeysStayInsideTheFolderUnderStableNames)
{
    // The suffix on the third-last but one entry keeps its zero byte. Three of these identities,
    // a/b, a\b and the one with the zero byte, shorten to the same made key A-A, so they test
    // shared keys as well.
    const std::vector<std::string> hostile = {"../../x", "a/b", "..", "a\0b"s, "line\nfeed", "a\\b", ".hidden"};
    KRTMapStore store;
    store.SetDirectory(m_folder);
    // A file beside the folder that a climbing key would hit.
    WriteText(m_root / "data/x.json", "outside");
    std::set<std::string> names;
    for (const std::string& identity : hostile)
    {
        // Each string is used twice: as an identity from which the key is made, and as a key given
        // by the caller.
        store.Set(identity, identity, "", SetLabelled("made"));
        store.Set("Given", identity, identity, SetLabelled("given"));
        const std::string name = store.Find("Given", identity)->file_key;
        EXPECT_EQ(name, MakeSafeFileKey(identity));
        names.insert(name);
    }
    // A set drops duplicates, so an equal size means that no two keys ended up with the same name.
    EXPECT_EQ(names.size(), hostile.size()) << "distinct keys keep distinct files";
    EXPECT_EQ(FilesBelow(m_root.Path()).count("data/x.json"), 1u);
    for (const std::string& file : FilesBelow(m_root.Path()))
        EXPECT_TRUE(file == "data/x.json" || file.starts_with("data/SCPI/")) << file;
    EXPECT_EQ(ReadText(m_root / "data/x.json"), "outside");

    // Reloaded entries keep their names, and removing deletes only them.
    KRTMapStore reloaded;
    reloaded.SetDirectory(m_folder);
    for (const std::string& identity : hostile)
    {
        ASSERT_TRUE(reloaded.Find("Given", identity)) << identity;
        EXPECT_EQ(reloaded.Find("Given", identity)->file_key, MakeSafeFileKey(identity));
        reloaded.Remove("Given", identity);
        reloaded.Remove(identity, identity);
    }
    // Each pair of removals deletes both files of an identity, the given and the made one, so
    // nothing may remain.
    EXPECT_TRUE(FilesBelow(m_folder).empty());
    EXPECT_EQ(ReadText(m_root / "data/x.json"), "outside");
}

// "file" is a regular file, so no folder can be created below it. The store must then go on as
// before, with its entries and with new files in the old folder.
TEST_F(KRTMapStoreTest, FolderThatCannotBeMadeKeepsTheOldOne)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "1", "", SetLabelled("kept"));
    WriteText(m_root / "file", "");
    test::LogCapture log;
    store.SetDirectory(m_root / "file/SCPI");
    EXPECT_EQ(log.Count("Failed to create directory for feature sets: "), 1u);
    EXPECT_TRUE(store.Find("ACME", "1"));
    store.Set("ACME", "2", "", SetLabelled("still here"));
    EXPECT_TRUE(stdfs::exists(m_folder + "/ACME-2.json"));
}

// The writer alternates between two file keys, so nearly every Set also moves the file while the
// readers look up the same instrument.
TEST_F(KRTMapStoreTest, ReadersKeepWhatTheyFoundWhileAWriterReplacesIt)
{
    KRTMapStore store;
    store.SetDirectory(m_folder);
    store.Set("ACME", "1", "", SetLabelled("start"));
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i)
            store.Set("ACME", "1", i % 2 ? "odd" : "even", SetLabelled(std::to_string(i)));
        store.Remove("ACME", "1");
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                // Finding nothing is allowed, since the writer removes the entry at the end. An
                // entry that is found must be complete: at(0) throws if the feature is missing,
                // and each label written here has at least one character.
                if (const auto entry = store.Find("ACME", "1"))
                {
                    EXPECT_FALSE(entry->feature_set.features.at(0).label.empty());
                }
            }
        });
    // All threads are joined before the final checks, because destroying a running std::thread
    // ends the program and the last Remove has to be done.
    writer.join();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(store.Find("ACME", "1"));
    EXPECT_TRUE(FilesBelow(m_folder).empty());
}

} // namespace
} // namespace qel
