#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace qel::test {

// Writes every byte to a descriptor; throws std::runtime_error on failure.
void WriteAll(int fd, std::string_view bytes);
// Reads up to `count` bytes, waiting at most `timeout` for them; returns
// what arrived (less at end of file or when the time is up).
std::string ReadFor(int fd, std::size_t count, std::chrono::milliseconds timeout);

} // namespace qel::test
