/*
 * Formats and stores peak lists for the scan kinds built on this base. Frequencies are in Hz in
 * memory and in MHz when written, as text or binary.
 */
#include "RVL/App/Data/ISpectralScanData.h"

#include <sstream>

namespace qel {

void ISpectralScanData::AppendPeakLine(std::string& out, double frequency, float amplitude)
{
    // The classic locale keeps the decimal point whatever the user's locale.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    // The stream's default of six significant digits applies: 2412345678 Hz is written as 2412.35.
    line << frequency / 1000000.0 << ',' << amplitude << '\n';
    out += line.str();
}

void ISpectralScanData::SerializePeakFrequencies(std::string& out, const std::vector<double>& frequencies)
{
    SerializeValue(out, static_cast<std::uint32_t>(frequencies.size()));
    for (double f : frequencies)
        SerializeValue(out, f / 1000000.0);
}

std::vector<double> ISpectralScanData::DeserializePeakFrequencies(ByteView& view)
{
    std::vector<double> frequencies(view.ReadCount(sizeof(double)));
    // Dividing on writing and multiplying here can both round, so the last bits may differ.
    for (double& f : frequencies)
        f = view.Read<double>() * 1000000.0;
    return frequencies;
}

} // namespace qel
