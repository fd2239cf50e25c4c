#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Visa/VisaError.h"

namespace qel::Visa {

using Handle = std::uint32_t;

// Loads the VISA library (once) and opens the default resource manager.
bool Init();
// True once Init has loaded the library.
bool IsLoaded();

// Resource strings matching a VISA search expression, in VISA's order;
// empty when VISA is absent or nothing matches.
std::vector<std::string> FindResources(std::string_view expression);

// Opens a session (200 ms open time-out), then sets its time-out to
// 10000 ms and turns the termination character on.
Handle Open(std::string_view resource, std::source_location location = std::source_location::current());
void Close(Handle handle, std::source_location location = std::source_location::current());

// Reads with the session's termination-character setting. A time-out is
// no error: the bytes that came are returned.
std::uint64_t Read(Handle handle, void* buffer, std::size_t capacity,
                   std::source_location location = std::source_location::current());
// The same with the termination character off for this read.
std::uint64_t ReadBinary(Handle handle, void* buffer, std::size_t capacity,
                         std::source_location location = std::source_location::current());
std::uint64_t Write(Handle handle, std::string_view text,
                    std::source_location location = std::source_location::current());
void SetTimeout(Handle handle, std::uint64_t milliseconds,
                std::source_location location = std::source_location::current());

// True while the handle is a session of the default resource manager.
bool IsSessionValid(Handle handle);

// Closes every session and find list still open, then the resource manager.
void Shutdown();

} // namespace qel::Visa
