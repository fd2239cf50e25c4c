#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qel::test {

// How a child program ended.
struct ChildResult
{
    int exitCode = -1;     // -1 when a signal ended it
    bool timedOut = false; // it outlived its deadline and was killed
    std::string output;    // standard output and standard error together
};

// Runs a program (argv[0] is its path, no search) and collects what it
// prints. The child is killed when it outlives the deadline, and when the
// thread that started it dies, so a crashed test leaves nothing behind.
ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds deadline);

} // namespace qel::test
