#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RVL/Base/Serialization/ByteView.h"

namespace qel {

// The peak list of a scan that has a spectrum: peak frequencies in Hz,
// strongest first.
class ISpectralScanData
{
public:
    virtual ~ISpectralScanData() = default;

    // Rebuilds the peak list with at most `count` peaks and fires the scan
    // data's change signal.
    virtual void FindPeaks(std::int32_t count) = 0;
    // "Frequency (MHz),Amplitude (dBm)" and one line per peak.
    virtual std::string GetPeaksCsv() const = 0;

    std::vector<double> peakFrequencies;

protected:
    static constexpr const char* PeaksCsvHeader = "Frequency (MHz),Amplitude (dBm)\n";
    // One CSV line, numbers as a text stream writes them by default.
    static void AppendPeakLine(std::string& out, double frequency, float amplitude);
    // The peak list as stored: a count, then each frequency in MHz.
    static void SerializePeakFrequencies(std::string& out, const std::vector<double>& frequencies);
    static std::vector<double> DeserializePeakFrequencies(ByteView& view);
};

} // namespace qel
