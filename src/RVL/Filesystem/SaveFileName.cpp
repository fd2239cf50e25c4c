/*
 * Turns a name typed in a save dialog into the one to write, then judges it. NameWithExtension
 * settles the ending first, and RefuseFileName takes its result; both work on the text alone.
 */
#include "RVL/Filesystem/SaveFileName.h"

#include <algorithm>

#include <fmt/format.h>

namespace qel::fs {

namespace {

bool EndsWithExtension(std::string_view name, std::string_view extension)
{
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test comes first, as a shorter name would put the start of the comparison before
    // its beginning.
    return name.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

} // namespace

std::string NameWithExtension(std::string_view chosen, std::string_view extension)
{
    // An empty extension matches every name and removes nothing, so the loop below would not end.
    if (extension.empty())
        return std::string(chosen);
    // With ".rvl", "other.RVL.rvl" shrinks to "other.RVL" and then "other"; a bare ".rvl" leaves
    // nothing.
    while (EndsWithExtension(chosen, extension))
        chosen.remove_suffix(extension.size());
    if (chosen.empty())
        return {};
    return std::string(chosen) + std::string(extension);
}

std::optional<std::string> RefuseFileName(std::string_view name, std::string_view extension, std::size_t longest)
{
    if (name.empty() && extension.empty())
        return std::string("The file has no name. Please enter a name.");
    if (name.empty())
        return fmt::format("The file has no name, only the extension \"{}\". Please enter a name.", extension);
    if (name.starts_with('.'))
        return fmt::format("The file \"{}\" would be hidden, as its name begins with \".\". Please enter a name that "
                           "does not begin with \".\".",
                           name);
    // Counts bytes, not characters: an "ä" in UTF-8 takes two.
    if (name.size() > longest)
        return fmt::format("The file name is too long: it has {} bytes, and a file saved in this folder can have at "
                           "most {}. Please enter a shorter name.",
                           name.size(), longest);
    return std::nullopt;
}

} // namespace qel::fs
