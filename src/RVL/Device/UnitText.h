#pragma once

#include <string>

namespace qel {

// Texts for log lines: the value scaled to the largest fitting SI prefix and
// printed in general format ("2.4GHz", "7.5mm"); magnitudes below 1e-9 give
// "0Hz" and "0m". Scan tasks and drivers share them so every log reads alike.
std::string FormatFrequency(double hertz);
std::string FormatDistance(float metres);
// The same texts appended to `out`, for a line built in one reused string.
void AppendFrequency(std::string& out, double hertz);
void AppendDistance(std::string& out, float metres);

} // namespace qel
