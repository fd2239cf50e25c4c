#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

// Settings of a spectrum analyzer; every analyzer's parameter record derives
// from it and its body begins with these 27 bytes:
//   start (f64), stop (f64), reservedFlag1 (u8), rbw (f64),
//   reservedMode (low byte), reservedFlag2 (u8).
// Bodies of format versions below 4 carry none of it.
class AnalyzerParameters : public ISerializable
{
public:
    static constexpr std::string_view Tag = "AnalyzerParameters";
    static constexpr std::size_t BodySize = 27;
    static constexpr std::int32_t FirstVersionWithBody = 4;

    AnalyzerParameters() = default;
    AnalyzerParameters(const AnalyzerParameters&) = default;
    AnalyzerParameters& operator=(const AnalyzerParameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    virtual void SetStart(double hz) { start = hz; }
    virtual void SetStop(double hz) { stop = hz; }
    virtual double GetStart() const { return start; }
    virtual double GetStop() const { return stop; }

    // What the scan-start line shows after the frequency range, beginning
    // with " | "; empty for records without settings of their own to show.
    // Kept here so that the scan tasks need no driver.
    virtual std::string ScanStartDetails() const { return {}; }

    std::uint8_t reservedFlag1 = 0; // kept and written back; no driver reads it
    double rbw = 100000.0;          // resolution bandwidth, Hz
    std::int32_t reservedMode = 0;  // stored as its low byte
    std::uint8_t reservedFlag2 = 0; // kept and written back; no driver reads it
    double start = 10000000.0;      // Hz
    double stop = 110000000.0;      // Hz
};

} // namespace qel
