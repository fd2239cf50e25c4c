#pragma once

#include <cstddef>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace qel::fs {

// Creates the folder and every missing parent; an existing folder is fine.
void MakeDirectory(std::string_view path, std::source_location location = std::source_location::current());
// The same, with the permission bits (before the umask) of every level it
// creates; levels that exist keep theirs.
void MakeDirectory(std::string_view path, unsigned mode,
                   std::source_location location = std::source_location::current());

// Names (not paths) of the files and folders in path, in the system's order,
// without "." and "..".
std::vector<std::string> GetDirectoryItems(std::string_view path,
                                           std::source_location location = std::source_location::current());

void Delete(std::string_view path, std::source_location location = std::source_location::current());

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);

// The longest name, in bytes, that the file system of the folder takes for
// a file in it; the system's usual limit when the folder cannot be asked
// (it does not exist, or is no folder).
std::size_t LongestFileName(std::string_view folder);

// Opens path (a file, a folder or a web address) with the desktop's program
// for it, as a double click would, without waiting for that program. When
// the desktop cannot open it (no opener, no program for that kind of file,
// a program that fails), the failure is logged with the path and, when
// given, `failed` is called once with the reason, from any thread: usually a
// thread of its own, once the desktop's opener has ended.
// The opener gets no open descriptor of this program beyond the standard
// three.
void ShellOpen(std::string_view path, std::function<void(const std::string& reason)> failed = {});
// How many desktop openers started by ShellOpen have not yet ended and had
// their outcome reported: at 0, nothing more is reported for any path
// opened before.
std::size_t PendingShellOpens();

// count bytes from the start of the file; 0 reads the whole file.
std::string ReadFile(std::string_view path, std::size_t count,
                     std::source_location location = std::source_location::current());
std::string ReadEntireFile(std::string_view path, std::source_location location = std::source_location::current());
// Replaces the file's contents with bytes.
void WriteFile(std::string_view path, std::string_view bytes,
               std::source_location location = std::source_location::current());

} // namespace qel::fs
