#pragma once

#include "RVL/Visa/VisaFunctionTable.h"

#include <span>
#include <string>
#include <string_view>

namespace qel {

// The user's choice of VISA library: empty tries every candidate, "none"
// switches VISA off, any other text is the one candidate to try.
void SetVisaPreference(std::string_view preference);
std::string GetVisaPreference();

// The library names tried, in order: ours first, then the names installed
// VISA libraries go by.
std::span<const std::string_view> GetVisaCandidates();

// Loads the first candidate the preference allows and binds every entry
// point into the access layer's table. False when VISA is off, no candidate
// loads, or the loaded one lacks an entry point; never throws.
bool LoadVisaLibrary();

// The same over the given candidates and table.
bool LoadVisaLibrary(std::span<const std::string_view> candidates, std::string_view preference,
                     VisaFunctionTable& table);

} // namespace qel
