#pragma once

// Control surface of the simulated network analyzer library, for tests.

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "vna/vna.h"

namespace vnasim {

struct Script
{
    std::vector<vna::DeviceInfo> devices;
    // S21 of each swept frequency.
    std::function<std::complex<double>(double hz)> s21 = [](double hz) {
        return std::complex<double>(hz * 1e-9, -hz * 1e-10);
    };
    // Non-empty: every measurement throws this text.
    std::string measurementError;
};

struct Record
{
    int opens = 0;
    int closes = 0;
    int measurements = 0;
    std::vector<std::string> openedSerials;
    vna::ActiveMeasurements lastActive = vna::ActiveMeasurements::All;
    std::vector<vna::MeasurementPoint> lastPoints;
};

VNA_API void Reset(Script script);
VNA_API Record GetRecord();
VNA_API int OpenDeviceCount();
// A record with the texts filled in.
VNA_API vna::DeviceInfo MakeInfo(const std::string& serial, int model, std::uint64_t minHz, std::uint64_t maxHz,
                                 const std::string& longSerial);

} // namespace vnasim
