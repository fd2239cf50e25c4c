#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The recently used project files, most recent first, kept in a text file
// of one full path a line. Reading and writing failures are ignored: the
// list in memory still serves.
class RecentProjects
{
public:
    static constexpr std::size_t MaxEntries = 10;
    // Full paths longer than this are shortened in menu labels.
    static constexpr std::size_t MaxLabelPath = 50;

    RecentProjects() = default;
    explicit RecentProjects(std::string storePath) : m_storePath(std::move(storePath)) {}

    // Reads the store: every non-empty line is a file, in order.
    void Load();
    // Puts the file first, drops other entries naming the same file, keeps
    // the newest ten and writes the store.
    void Add(std::string_view fileName);

    const std::vector<std::string>& GetEntries() const noexcept { return m_entries; }
    const std::string& GetStorePath() const noexcept { return m_storePath; }

    // The same file: equal canonical paths (case counts).
    static bool SameFile(std::string_view a, std::string_view b);
    // The full path of a file name as stored.
    static std::string FullPath(std::string_view fileName);
    // "{n}. {name} ({path})" with n = index + 1; a path longer than 50
    // characters shows as "..." and its last 47.
    static std::string MenuLabel(std::size_t index, std::string_view path);

private:
    void Store() const;

    std::string m_storePath;
    std::vector<std::string> m_entries;
};

// The process-wide list, read from "recent" in the data folder on first use.
RecentProjects& GetRecentProjects();

} // namespace qel
