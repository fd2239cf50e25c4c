#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Per-probe correction of a probe set over frequency: amplitude in dB and
// phase in degrees. Frequencies are hertz in memory; the files hold MHz.
// The two value tables are transposed against each other, as the files
// have them: amplitudes by probe then frequency, phases by frequency then
// probe.
struct ProbeCompensation
{
    std::string compensationId;
    std::vector<double> amplitudeFrequencies;
    std::vector<double> phaseFrequencies;
    std::vector<std::vector<float>> amplitudeValues;
    std::vector<std::vector<float>> phaseValues;
    std::int32_t probeCount = 0;
};

// Parses one compensation file (strict JSON). Syntax errors, missing keys
// and wrong types raise the JSON library's exceptions; an unordered
// frequency list or ragged rows raise Error.
ProbeCompensation ParseProbeCompensation(std::string_view text);

// Corrections at a frequency in hertz, interpolated linearly between the
// table's frequencies and held constant beyond its ends. An empty table
// gives 0; a probe index outside the table logs a warning and gives 0.
float GetAmplitude(const ProbeCompensation& table, std::int32_t probeIndex, double frequency);
float GetPhase(const ProbeCompensation& table, std::int32_t probeIndex, double frequency);

// Reads every file of a folder as a compensation table, keyed by id; the
// first table of an id stays. A file that fails is logged and skipped.
std::map<std::string, ProbeCompensation, std::less<>> LoadProbeCompensations(const std::filesystem::path& folder);

// The process-wide lookup of loaded tables by compensation id. The
// application installs it once it has loaded its tables; until then every
// lookup gives none. Tables handed out must live until the process ends.
// An id the finder has no table for is logged as an error the first time
// it is asked for after the finder was installed, and silently after that.
using CompensationFinder = std::function<const ProbeCompensation*(std::string_view id)>;
void SetCompensationFinder(CompensationFinder finder);
const ProbeCompensation* FindCompensation(std::string_view id);

} // namespace qel
