#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel {

// One packet of the E6 controller's real-time feedback stream, kept whole.
// Fields are little-endian at fixed offsets; only those the driver acts on
// have accessors.
struct DobotRealtimeFeedback
{
    static constexpr std::size_t Size = 1440;
    static constexpr std::uint64_t CheckValue = 0x0123456789ABCDEF;

    static constexpr std::size_t LengthOffset = 0;
    static constexpr std::size_t RobotModeOffset = 24;
    static constexpr std::size_t CheckOffset = 48;
    static constexpr std::size_t JointsOffset = 432;
    static constexpr std::size_t ToolPoseOffset = 624;
    static constexpr std::size_t CommandIdOffset = 1112;

    std::array<std::uint8_t, Size> bytes{};

    std::uint16_t Length() const { return Read<std::uint16_t>(LengthOffset); }
    // The controller sends 64 bits; the modes fit the low 32.
    std::int32_t RobotMode() const { return static_cast<std::int32_t>(Read<std::uint32_t>(RobotModeOffset)); }
    std::uint64_t Check() const { return Read<std::uint64_t>(CheckOffset); }
    // J1 to J6 in degrees.
    std::array<double, 6> Joints() const { return Six(JointsOffset); }
    // X, Y, Z in mm; Rx, Ry, Rz in degrees.
    std::array<double, 6> ToolPose() const { return Six(ToolPoseOffset); }
    // The motion command the controller runs or ran last.
    std::uint64_t CurrentCommandId() const { return Read<std::uint64_t>(CommandIdOffset); }

    // Whether `packet` (Size bytes) carries the right length and check value.
    static bool IsValid(const std::uint8_t* packet)
    {
        return ReadAt<std::uint16_t>(packet, LengthOffset) == Size &&
               ReadAt<std::uint64_t>(packet, CheckOffset) == CheckValue;
    }

private:
    static_assert(std::endian::native == std::endian::little, "the packet is read in place");

    template <class T>
    static T ReadAt(const std::uint8_t* data, std::size_t offset)
    {
        T value;
        std::memcpy(&value, data + offset, sizeof value);
        return value;
    }
    template <class T>
    T Read(std::size_t offset) const
    {
        return ReadAt<T>(bytes.data(), offset);
    }
    std::array<double, 6> Six(std::size_t offset) const
    {
        std::array<double, 6> values;
        std::memcpy(values.data(), bytes.data() + offset, sizeof values);
        return values;
    }
};

} // namespace qel
