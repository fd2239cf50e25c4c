#pragma once

#include <source_location>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Replaces the file at `path` with new bytes so that the file is, at every
// moment and after a crash or power loss, either the old file or the whole
// new one: the bytes go to a new file in the same folder, which is flushed to
// the disk and then renamed over the target. A symbolic link is followed, so
// the file it names is replaced; a file the user may not write is refused.
// Throws Error naming the path; the old file is untouched then.
// The bytes are given in pieces, written one after the other.
void ReplaceFileAtomically(std::string_view path, std::span<const std::string> pieces,
                           std::source_location location = std::source_location::current());

} // namespace qel
