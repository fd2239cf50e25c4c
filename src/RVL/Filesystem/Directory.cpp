/*
 * Reads and writes files in single calls, each through a File that lives only for that call, so
 * the descriptor is closed on return and on Error alike.
 */
#include "RVL/Filesystem/Directory.h"

#include "RVL/Filesystem/File.h"

namespace qel::fs {

std::string ReadFile(std::string_view path, std::size_t count, std::source_location location)
{
    File file(path, FileMode::Read, location);
    return file.Read(count, location);
}

std::string ReadEntireFile(std::string_view path, std::source_location location)
{
    return ReadFile(path, 0, location);
}

void WriteFile(std::string_view path, std::string_view bytes, std::source_location location)
{
    File file(path, FileMode::Write, location);
    file.Write(bytes, location);
}

} // namespace qel::fs
