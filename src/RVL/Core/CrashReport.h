#pragma once

#include <functional>
#include <string_view>

namespace qel {

// Shows the crash report's closing message with its caption and waits until
// the user has read it. The application shell installs its message box once
// at start-up; without one the message goes to the log only.
using CrashNotice = std::function<void(std::string_view message, std::string_view caption)>;
void SetCrashNotice(CrashNotice notice);

// The last step after an exception escaped the event loop or a handler and
// has been logged or shown: logs the current thread's stack, writes it to
// "crash.txt" in the data folder, tells the user where it is (through the
// installed notice) and raises SIGABRT. Never returns, not even when the
// file cannot be written.
[[noreturn]] void WriteCrashReport();

} // namespace qel
