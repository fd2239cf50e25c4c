#pragma once

#include <cstddef>
#include <functional>
#include <source_location>
#include <string_view>

namespace qel {

class ByteSink;

// Replaces the file at `path` with new bytes so that the file is, at every
// moment and after a crash or power loss, either the old file or the whole
// new one: the bytes go to a new file in the same folder, which is flushed to
// the disk and then renamed over the target. A symbolic link is followed, so
// the file it names is replaced; a file the user may not write is refused.
// Throws Error naming the path (or what `write` threw); the old file is
// untouched then and the new one removed.
//
// `write` puts the bytes into the sink, which passes them to the file
// through one buffer as they come, so the whole file is never in memory.
//
// The new file is named after the target and the writing process
// (".NAME.PID.XXXXXX"), so that a save which was killed can be told from one
// still running: each save removes the new files of processes that no
// longer exist beside its target.
// A name longer than LongestNameReplacedAtomically of its folder is refused
// before anything is written.
void ReplaceFileAtomically(std::string_view path, const std::function<void(ByteSink&)>& write,
                           std::source_location location = std::source_location::current());

// The longest name, in bytes, of a file in `folder` that ReplaceFileAtomically
// can replace: the file system's longest, less what the new file's name adds
// to it with the longest process id there can be, so that a name that can be
// saved once can be saved again by any process.
std::size_t LongestNameReplacedAtomically(std::string_view folder);

} // namespace qel
