/*
 * Keeps feature sets in a map keyed by instrument identity and mirrors each entry as a JSON file
 * in one folder. SetDirectory must succeed first: it fills the map from the folder, while Set and
 * Remove throw as long as no folder is known. Lookups share the lock, and changes hold it
 * exclusively across both map and file work. The private helpers take no lock themselves and rely
 * on their caller's. File names come from the identity or the caller, are made fit for the folder,
 * then checked against both map and disk so that two instruments do not share one.
 */
#include "RVL/KRT/KRTMapStore.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace qel {

namespace {

constexpr const char* kNoDirectory = "Failed to use SCPI feature map: no directory set";

bool IsAsciiAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Returns a view into the argument, so it lives no longer than that text. "MY1234,5" gives
// "MY1234"; text without a letter or digit gives an empty view, because start runs to the end.
std::string_view FirstAlnumRun(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && !IsAsciiAlnum(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && IsAsciiAlnum(text[end]))
        ++end;
    return text.substr(start, end - start);
}

// A key that can only name a plain file inside the folder: nothing that
// separates, climbs or hides a path, and no control bytes.
bool IsSafeFileKey(std::string_view key)
{
    if (key.empty() || key.front() == '.' || key.find("..") != std::string_view::npos)
        return false;
    for (const char c : key)
    {
        // Where char is signed, bytes from 0x80 up are negative and would count as control bytes;
        // the cast lets UTF-8 names through.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// FNV-1a: fixed by its definition, so a name made from it stays the same
// across builds and runs, unlike the standard library's hash.
std::uint64_t Fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes)
    {
        // Without the cast a negative char would be sign-extended and flip the upper hash bits
        // too, making the result depend on the platform's char. The product wraps modulo 2^64, as
        // the algorithm expects.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

} // namespace

std::string MakeFeatureSetFileKey(std::string_view manufacturer, std::string_view serialId)
{
    std::string key = fmt::format("{}-{}", FirstAlnumRun(manufacturer), FirstAlnumRun(serialId));
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::string MakeSafeFileKey(std::string_view fileKey)
{
    if (IsSafeFileKey(fileKey))
        return std::string(fileKey);
    // Readable where it can be, and told apart by the hash of every byte.
    constexpr std::size_t kKeptBytes = 64;
    // Each byte outside letters, digits and hyphen becomes an underscore: "../a b" turns into
    // "___a_b". With the hyphen and 16 hash digits the name is at most 81 bytes long.
    std::string safe;
    for (const char c : fileKey.substr(0, kKeptBytes))
        safe.push_back(IsAsciiAlnum(c) || c == '-' ? c : '_');
    return fmt::format("{}-{:016x}", safe, Fnv1a(fileKey));
}

KRTMapStore& KRTMapStore::Instance()
{
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static KRTMapStore store;
    return store;
}

void KRTMapStore::SetDirectory(std::string_view directory, bool skipLoading)
{
    try
    {
        // Done before the lock and before any member changes, so a failure leaves the previous
        // folder and its entries in use.
        fs::MakeDirectory(directory);
    }
    catch (const std::exception& e)
    {
        LogError("Failed to create directory for feature sets: {}", e.what());
        return;
    }

    // Held until loading ends, so no reader sees a half-filled map.
    std::unique_lock lock(m_lock);
    m_map.clear();
    m_directory = directory;
    LogInfo("Set SCPI feature set storage location to {}", directory);
    // A new folder setting allows the missing-folder error to be logged once more.
    m_noDirectoryLogged = false;
    if (skipLoading)
        return;

    std::vector<std::string> names;
    try
    {
        names = fs::GetDirectoryItems(m_directory);
    }
    catch (const std::exception& e)
    {
        LogError("Failed to list feature sets in {}: {}", m_directory, e.what());
        return;
    }
    for (const std::string& name : names)
    {
        if (name.size() < 5 || !name.ends_with(".json"))
            continue;
        // The try block is inside the loop so that one bad file is logged and skipped while the
        // others still load.
        try
        {
            const std::string fileKey = name.substr(0, name.size() - 5);
            // After the text come: no callback, throw on bad syntax, and do not accept comments.
            const auto json = nlohmann::ordered_json::parse(fs::ReadEntireFile(PathOf(fileKey)), nullptr, true, false);
            // Gives a JSON null for a missing member, since operator[] on a const object must not
            // be used with an absent key. A null identity member then throws in get and the file
            // is skipped. The null is static because a reference to it is returned.
            const auto member = [&](const char* key) -> const nlohmann::ordered_json& {
                static const nlohmann::ordered_json absent;
                const auto found = json.find(key);
                return found == json.end() ? absent : *found;
            };
            KRTMapStoreKey key{member("manufacturer").get<std::string>(), member("serial_id").get<std::string>()};
            auto entry = std::make_shared<KRTMapStoreEntry>();
            entry->file_key = fileKey;
            from_json(member("feature_set"), entry->feature_set);
            m_map.try_emplace(std::move(key), std::move(entry));
        }
        catch (const std::exception& e)
        {
            LogFail("Failed to load feature set from {}: {}", name, e.what());
        }
    }
}

std::shared_ptr<const KRTMapStoreEntry> KRTMapStore::Find(std::string_view manufacturer,
                                                          std::string_view serialId) const
{
    return FindByKey(KRTMapStoreKey{std::string(manufacturer), std::string(serialId)});
}

// The shared pointer is copied while the lock is held, which keeps the entry alive after the lock
// is gone. With only ("A", "") stored, a search for ("A", "7") misses first and succeeds on the
// second lookup.
std::shared_ptr<const KRTMapStoreEntry> KRTMapStore::FindByKey(const KRTMapStoreKey& key) const
{
    std::shared_lock lock(m_lock);
    if (const auto found = m_map.find(key); found != m_map.end())
        return found->second;
    if (const auto found = m_map.find(KRTMapStoreKey{key.manufacturer, {}}); found != m_map.end())
        return found->second;
    return {};
}

// Copies the keys so that callers can walk them without the lock. Their order is unspecified, and
// an entry may be gone by the time its key is used.
std::vector<KRTMapStoreKey> KRTMapStore::GetKeys() const
{
    std::shared_lock lock(m_lock);
    std::vector<KRTMapStoreKey> keys;
    keys.reserve(m_map.size());
    for (const auto& [key, entry] : m_map)
        keys.push_back(key);
    return keys;
}

void KRTMapStore::Set(std::string_view manufacturer, std::string_view serialId, std::string_view fileKey,
                      const KRTFeatureSet& featureSet)
{
    std::unique_lock lock(m_lock);
    // Needs the exclusive lock, because it may write the logged flag.
    AssertDirectory();

    KRTMapStoreKey key{std::string(manufacturer), std::string(serialId)};
    auto entry = std::make_shared<KRTMapStoreEntry>();
    // The identity comes from the instrument and a given key from a caller:
    // neither may steer the file out of the folder.
    entry->file_key = FreeFileKey(
        key, MakeSafeFileKey(fileKey.empty() ? MakeFeatureSetFileKey(manufacturer, serialId) : fileKey));
    entry->feature_set = featureSet;

    std::string replacedFileKey;
    if (const auto found = m_map.find(key); found != m_map.end())
    {
        // Read before the assignment below, which may release the old entry. The pointer is
        // swapped and the entry itself never edited, so callers holding the old one see no change.
        replacedFileKey = found->second->file_key;
        found->second = entry;
    }
    else
        m_map.emplace(key, entry);

    // The old file goes only once the new one is in place, and only when
    // the new one has another name: a failed write keeps the stored set.
    if (WriteFile(key, *entry) && !replacedFileKey.empty() && replacedFileKey != entry->file_key)
        DeleteFileOf(key, replacedFileKey);
}

void KRTMapStore::Remove(std::string_view manufacturer, std::string_view serialId)
{
    std::unique_lock lock(m_lock);
    AssertDirectory();
    const auto found = m_map.find(KRTMapStoreKey{std::string(manufacturer), std::string(serialId)});
    if (found == m_map.end())
        return;
    // The delete must precede the erase, as it is passed a reference to the key inside the map
    // node. A failed delete is only logged, so the entry is forgotten either way.
    DeleteFileOf(found->first, found->second->file_key);
    m_map.erase(found);
}

// Parse errors and missing or non-string members also end as an empty result, so both callers
// treat such a file as belonging to nobody.
std::optional<KRTMapStoreKey> KRTMapStore::StoredIdentity(const std::string& fileKey) const
{
    try
    {
        const std::string path = PathOf(fileKey);
        if (!fs::Exists(path))
            return std::nullopt;
        const auto json = nlohmann::ordered_json::parse(fs::ReadEntireFile(path), nullptr, true, false);
        return KRTMapStoreKey{json.at("manufacturer").get<std::string>(), json.at("serial_id").get<std::string>()};
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::string KRTMapStore::FreeFileKey(const KRTMapStoreKey& key, const std::string& fileKey) const
{
    // Both places are searched because they can differ: an entry whose write failed exists only in
    // the map, and a file skipped at loading exists only on disk. The instrument's own entry or
    // file does not count, so storing it again keeps its name.
    const auto takenByAnother = [&](const std::string& candidate) {
        for (const auto& [other, entry] : m_map)
            if (entry->file_key == candidate && !(other == key))
                return true;
        const auto stored = StoredIdentity(candidate);
        return stored && !(*stored == key);
    };
    if (!takenByAnother(fileKey))
        return fileKey;
    // Serials such as "MY1234,5" and "MY1234,6" share the readable part of
    // their key; the hash of the whole identity tells them apart and stays
    // the same for the instrument on every later discovery.
    std::string identity = key.manufacturer;
    // The NUL marks where the manufacturer ends; without it ("AB", "C") and ("A", "BC") would hash
    // alike.
    identity.push_back('\0');
    identity += key.serial_id;
    const std::string distinct = fmt::format("{}-{:08x}", fileKey, Fnv1a(identity) & 0xffffffffu);
    std::string candidate = distinct;
    // Should the hashed name be taken as well, the tries go on with "-2", "-3" and so forth.
    for (unsigned n = 2; takenByAnother(candidate); ++n)
        candidate = fmt::format("{}-{}", distinct, n);
    return candidate;
}

// Throws on each call without a folder but logs only the first, so repeated attempts do not flood
// the log.
void KRTMapStore::AssertDirectory()
{
    if (!m_directory.empty())
        return;
    if (!m_noDirectoryLogged)
    {
        m_noDirectoryLogged = true;
        LogError(kNoDirectory);
    }
    throw Error(kNoDirectory);
}

// Joins plain text without checks, so keys must come from MakeSafeFileKey or from a listing of the
// folder.
std::string KRTMapStore::PathOf(std::string_view fileKey) const
{
    return fmt::format("{}/{}.json", m_directory, fileKey);
}

void KRTMapStore::DeleteFile(const std::string& fileKey) const
{
    try
    {
        fs::Delete(PathOf(fileKey));
    }
    catch (const std::exception& e)
    {
        LogError("Failed to delete feature set file {}: {}", fileKey, e.what());
    }
}

// Reads the identity from disk at this moment, since the file may have changed after the entry was
// made.
void KRTMapStore::DeleteFileOf(const KRTMapStoreKey& key, const std::string& fileKey) const
{
    if (const auto stored = StoredIdentity(fileKey); stored && !(*stored == key))
    {
        LogWarning("Feature set file {} holds the set of {} {}; it is kept", fileKey, stored->manufacturer,
                   stored->serial_id);
        return;
    }
    DeleteFile(fileKey);
}

bool KRTMapStore::WriteFile(const KRTMapStoreKey& key, const KRTMapStoreEntry& entry) const
{
    const std::string path = PathOf(entry.file_key);
    // Not ".json": a file left by a crash mid-write is never loaded.
    const std::string temporary = path + ".tmp";
    try
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json["version"] = 1;
        json["manufacturer"] = key.manufacturer;
        json["serial_id"] = key.serial_id;
        to_json(json["feature_set"], entry.feature_set);
        // Serialized in full before any file is touched, so a failure here leaves the disk as it
        // was.
        const std::string text = json.dump(2); // throws on text that is not UTF-8
        fs::WriteFile(temporary, text);
        // Renaming replaces an existing target, so the final path holds either the old complete
        // text or the new one.
        std::filesystem::rename(temporary, path);
        return true;
    }
    catch (const std::exception& e)
    {
        // Cleanup has its own try block so that a second failure cannot escape; the error logged
        // below is still the first one.
        try
        {
            if (fs::Exists(temporary))
                fs::Delete(temporary);
        }
        catch (const std::exception&)
        {
        }
        LogError("Failed to write feature set file {}: {}", entry.file_key, e.what());
        return false;
    }
}

} // namespace qel
