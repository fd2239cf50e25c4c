/*
 * Keeps a short list of file names in memory and mirrors it to a text file. Add turns a name into
 * a full path, drops entries for the same file, puts it in front and rewrites the whole store.
 * Load has to run before the first Add, or that rewrite loses what was stored.
 */
#include "App/Project/RecentProjects.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "RVL/Filesystem/Locations.h"

namespace qel {

namespace {

// Resolves links in the part of the path that exists, so it also works for a file not there yet;
// on an error the absolute path is only cleaned up as text.
std::filesystem::path Canonical(std::string_view fileName)
{
    std::error_code error;
    auto path = std::filesystem::weakly_canonical(std::filesystem::path(fileName), error);
    if (error)
        path = std::filesystem::absolute(std::filesystem::path(fileName), error).lexically_normal();
    return path;
}

} // namespace

void RecentProjects::Load()
{
    m_entries.clear();
    std::ifstream in(m_storePath, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // For "a\n\nb" this adds "a", skips the empty line and adds "b"; the start then moves to
        // 5, past the size of 4, and the loop ends.
        if (end > start)
            m_entries.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void RecentProjects::Add(std::string_view fileName)
{
    const std::string full = FullPath(fileName);
    // Going backwards, an erase shifts only entries that were already checked.
    for (std::size_t i = m_entries.size(); i-- > 0;)
        if (SameFile(m_entries[i], full))
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    // Leaves nine so that the insert makes ten, also when the store held more.
    if (m_entries.size() >= MaxEntries)
        m_entries.resize(MaxEntries - 1);
    m_entries.insert(m_entries.begin(), full);
    Store();
}

void RecentProjects::Store() const
{
    if (m_storePath.empty())
        return;
    std::string text;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
    {
        if (i > 0)
            text += '\n';
        text += m_entries[i];
    }
    std::ofstream out(m_storePath, std::ios::binary | std::ios::trunc);
    out << text;
}

bool RecentProjects::SameFile(std::string_view a, std::string_view b)
{
    return Canonical(a) == Canonical(b);
}

std::string RecentProjects::FullPath(std::string_view fileName)
{
    std::error_code error;
    const auto path = std::filesystem::absolute(std::filesystem::path(fileName), error);
    return error ? std::string(fileName) : path.lexically_normal().string();
}

std::string RecentProjects::MenuLabel(std::size_t index, std::string_view path)
{
    const std::string name = std::filesystem::path(path).stem().string();
    // Counted in characters, not bytes: a cut inside a UTF-8 sequence makes
    // the toolkit refuse the whole label.
    const auto isCharacterStart = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    const auto characters = static_cast<std::size_t>(std::count_if(path.begin(), path.end(), isCharacterStart));
    if (characters <= MaxLabelPath)
        return fmt::format("{}. {} ({})", index + 1, name, path);
    std::size_t start = path.size();
    // Stops on the first byte of a character, so none is cut: a 60-character ASCII path starts at
    // 13 and shows 47 after the dots. More than 50 characters are known here, so the start can't
    // run below 0.
    for (std::size_t kept = 0; kept < MaxLabelPath - 3;)
        if (isCharacterStart(path[--start]))
            ++kept;
    return fmt::format("{}. {} (...{})", index + 1, name, path.substr(start));
}

RecentProjects& GetRecentProjects()
{
    static RecentProjects recent = [] {
        RecentProjects list(fmt::format("{}/recent", GetAppDataDirectory()));
        list.Load();
        return list;
    }();
    return recent;
}

} // namespace qel
