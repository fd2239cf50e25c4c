#pragma once

#include <string>
#include <string_view>

namespace qel {

// The per-user folder of logs, settings and feature sets:
// "${XDG_DATA_HOME:-$HOME/.local/share}/QEL Technologies/Ravelin2".
// Computed once and kept; never created here.
std::string_view GetAppDataDirectory();

// The folder that holds the running program's executable, without a
// trailing separator; empty when the system cannot tell.
std::string_view GetExecutableDirectory();

// The user's fonts folder: "${XDG_DATA_HOME:-$HOME/.local/share}/fonts".
// Computed once and kept.
std::string_view GetFontsDirectory();

// "{base}/QEL Technologies/{product}" for the user's data base folder.
std::string GetMakerDirectory(std::string_view product);

} // namespace qel
