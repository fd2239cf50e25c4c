#pragma once

#include "RVL/KRT/KRTFeatureSet.h"

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// An instrument as its "*IDN?" reply names it.
struct KRTMapStoreKey
{
    std::string manufacturer;
    std::string serial_id;

    friend bool operator==(const KRTMapStoreKey&, const KRTMapStoreKey&) = default;
};

struct KRTMapStoreKeyHash
{
    std::size_t operator()(const KRTMapStoreKey& key) const noexcept
    {
        return std::hash<std::string>{}(key.manufacturer) ^ std::hash<std::string>{}(key.serial_id);
    }
};

struct KRTMapStoreEntry
{
    std::string file_key; // file name without folder and ".json"
    KRTFeatureSet feature_set;
};

// "{MANUFACTURER}-{SERIAL}" from the first run of ASCII letters and digits
// of each, upper-cased: "Keysight Technologies", "MY51234567" give
// "KEYSIGHT-MY51234567".
std::string MakeFeatureSetFileKey(std::string_view manufacturer, std::string_view serialId);

// The file key itself when it can only name a file inside the store's
// folder, else a name made from it by a fixed rule (the same key always
// gives the same name). Keys made by MakeFeatureSetFileKey pass unchanged.
std::string MakeSafeFileKey(std::string_view fileKey);

// The feature set of every SCPI instrument ever probed, one JSON file per
// instrument in one folder. Entries are shared: a caller keeps the one it
// found alive while the store replaces or removes it. A missing folder is
// the only failure that reaches callers; file errors are logged.
class KRTMapStore
{
public:
    // The process's store, created on first use.
    static KRTMapStore& Instance();

    KRTMapStore() = default;
    KRTMapStore(const KRTMapStore&) = delete;
    KRTMapStore& operator=(const KRTMapStore&) = delete;

    // Creates the folder, forgets every entry and, unless skipLoading, loads
    // every "*.json" file in it; of two files naming one instrument the
    // first listed wins.
    void SetDirectory(std::string_view directory, bool skipLoading = false);

    // The entry of (manufacturer, serial id), else that of the manufacturer
    // with an empty serial id, else null.
    std::shared_ptr<const KRTMapStoreEntry> Find(std::string_view manufacturer, std::string_view serialId) const;
    std::shared_ptr<const KRTMapStoreEntry> FindByKey(const KRTMapStoreKey& key) const;
    std::vector<KRTMapStoreKey> GetKeys() const;

    // Stores a copy of the set under the exact key and writes its file;
    // fileKey may be empty, and is made from the identity then. A key whose
    // file holds another instrument's set is made distinct by a hash of the
    // identity, so no set overwrites another. The new file replaces the old
    // one only once it is complete.
    void Set(std::string_view manufacturer, std::string_view serialId, std::string_view fileKey,
             const KRTFeatureSet& featureSet);
    // Forgets the exact key and deletes its file unless that file holds
    // another instrument's set; no fallback.
    void Remove(std::string_view manufacturer, std::string_view serialId);

private:
    using Map = std::unordered_map<KRTMapStoreKey, std::shared_ptr<const KRTMapStoreEntry>, KRTMapStoreKeyHash>;

    void AssertDirectory();
    std::string PathOf(std::string_view fileKey) const;
    void DeleteFile(const std::string& fileKey) const;
    // Deletes the file unless it names an instrument other than key.
    void DeleteFileOf(const KRTMapStoreKey& key, const std::string& fileKey) const;
    // The identity a stored file names; empty when it is absent or unreadable.
    std::optional<KRTMapStoreKey> StoredIdentity(const std::string& fileKey) const;
    // fileKey, or a variant of it, whose file and entry belong to no other
    // instrument than key.
    std::string FreeFileKey(const KRTMapStoreKey& key, const std::string& fileKey) const;
    bool WriteFile(const KRTMapStoreKey& key, const KRTMapStoreEntry& entry) const;

    std::string m_directory;
    Map m_map;
    mutable std::shared_mutex m_lock;
    bool m_noDirectoryLogged = false;
};

} // namespace qel
