#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::fs {

// The name under which a file chosen in a save-file dialog as `chosen` (its
// name without folder) is written when the filter chosen there is the one
// extension `extension` (".rvl"; empty for any name): the extension spelt as
// the filter spells it, for the open dialogs list files by it. A dialog gives
// the name back as typed and proposes "name.rvl" with only the stem
// selected: an extension typed there keeps the dialog's behind it
// ("other.rvl.rvl", "other.RVL.rvl") and is meant once. Empty when nothing
// is left before the extension.
std::string NameWithExtension(std::string_view chosen, std::string_view extension);

// Why no file may be saved as `name` (as NameWithExtension gives it) where
// a file can have a name of at most `longest` bytes, in words for the user;
// nothing when it may. Refused are an empty name, a name that begins with
// "." (a hidden file, which no file dialog shows again) and a longer one.
std::optional<std::string> RefuseFileName(std::string_view name, std::string_view extension, std::size_t longest);

} // namespace qel::fs
