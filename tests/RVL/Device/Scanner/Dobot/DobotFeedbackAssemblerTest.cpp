/*
 * Checks how a byte stream cut at arbitrary points is turned back into 1440-byte feedback packets,
 * and how one packet is read as a record. Simulated packets carry command identifiers, so the list
 * of identifiers a feed returns shows which packets survived and in what order. The assembler
 * keeps unfinished bytes between feeds, so the order of the pieces matters and each scenario
 * starts with a fresh one.
 */
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Dobot/DobotFeedbackAssembler.h"
#include "RVL/Device/Scanner/Dobot/DobotRealtimeFeedback.h"
#include "support/DobotFeedbackSimulator.h"

namespace qel {
namespace {

using test::DobotFeedbackFrame;
using test::MakeDobotFeedbackPacket;

// A packet holds these eight bytes at offset 48; the assembler finds packet boundaries by them.
const std::string CheckBytes("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8);

std::string Packet(std::uint64_t id)
{
    return MakeDobotFeedbackPacket(DobotFeedbackFrame{.mode = 5, .commandId = id});
}

// Feeds the pieces in turn; the command identifiers of the packets kept.
struct Assembly
{
    std::vector<std::uint64_t> Feed(const std::vector<std::string>& pieces)
    {
        // Local to the call, so a feed returns only the packets it completed, while the assembler
        // member carries leftover bytes into the next feed.
        std::vector<std::uint64_t> ids;
        for (const std::string& piece : pieces)
            assembler.Feed(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()),
                           [&](const std::uint8_t* p) {
                               DobotRealtimeFeedback f;
                               std::copy(p, p + DobotRealtimeFeedback::Size, f.bytes.begin());
                               ids.push_back(f.CurrentCommandId());
                           });
        return ids;
    }
    DobotFeedbackAssembler assembler;
};

using Ids = std::vector<std::uint64_t>;

TEST(DobotFeedbackAssembler, WholePacketsInAnyCutAreKeptInOrder)
{
    const std::string stream = Packet(1) + Packet(2) + Packet(3);
    // 48 cuts right before the check value, 55 before its last byte, 1440 exactly between two
    // packets and 2000 at 560 bytes into the second.
    for (std::size_t cut : {1u, 7u, 48u, 55u, 1000u, 1440u, 2000u}) {
        Assembly a;
        EXPECT_EQ(a.Feed({stream.substr(0, cut), stream.substr(cut)}), (Ids{1, 2, 3})) << cut;
        EXPECT_EQ(a.assembler.Buffered(), 0u);
    }
}

TEST(DobotFeedbackAssembler, AStreamJoinedMidPacketSkipsToTheNextPacket)
{
    // Cut points before the first check value (k >= 48 is found later) and after it.
    for (std::size_t offset : {1u, 40u, 100u, 700u, 1439u}) {
        Assembly a;
        // Offset 40 leaves the check value at 8, too early for a whole packet; offset 100 has cut
        // it off, leaving 1340 bytes without one.
        const std::string stream = Packet(1).substr(offset) + Packet(2) + Packet(3);
        EXPECT_EQ(a.Feed({stream.substr(0, 1440), stream.substr(1440)}), (Ids{2, 3})) << offset;
    }
}

TEST(DobotFeedbackAssembler, ACheckValueEarlyInTheWindowIsDroppedWithWhatPrecedesIt)
{
    // The tail of a packet: its check value sits at 20 < 48, its successor follows.
    Assembly a;
    const std::string tail = Packet(1).substr(28);
    ASSERT_EQ(tail.find(CheckBytes), 20u);
    EXPECT_EQ(a.Feed({tail + Packet(2)}), (Ids{2}));
    EXPECT_EQ(a.assembler.Buffered(), 0u);
}

TEST(DobotFeedbackAssembler, AWindowWithoutACheckValueKeepsOnlyItsLast55Bytes)
{
    Assembly a;
    const std::string packet = Packet(7);
    // Garbage whose end holds the first 3 bytes of a check value: the packet
    // around it must still be found once the rest arrives.
    const std::string garbage(1440 + 100, '\x11');
    const std::string split = garbage + packet.substr(0, 51);
    EXPECT_EQ(a.Feed({split}), Ids{});
    // 55 is 48 + 7: the bytes ahead of a check value plus as much of it as can arrive without
    // completing it. Here they are 4 bytes of garbage and the 51 of the packet; keeping fewer than
    // 51 would lose packet 7.
    EXPECT_EQ(a.assembler.Buffered(), 55u);
    EXPECT_EQ(a.Feed({packet.substr(51) + Packet(8)}), (Ids{7, 8}));
}

TEST(DobotFeedbackAssembler, ACheckValueInPlaceBehindAWrongLengthIsSkippedWithoutStalling)
{
    std::string bad = Packet(1);
    bad[0] = 0x00; // length word 1280 instead of 1440
    Assembly a;
    // The check value of the bad packet sits at 48, where a good one has it, so the assembler must
    // move past it or it would meet the same window again.
    EXPECT_EQ(a.Feed({bad + Packet(2) + Packet(3)}), (Ids{2, 3}));
    EXPECT_EQ(a.assembler.Buffered(), 0u);
}

TEST(DobotFeedbackAssembler, GarbageBetweenPacketsCostsNoPacket)
{
    Assembly a;
    std::vector<std::string> pieces;
    for (std::uint64_t id = 1; id <= 20; ++id)
        pieces.push_back(std::string(id * 13 % 200, static_cast<char>(id)) + Packet(id));
    std::string all;
    for (const auto& p : pieces)
        all += p;
    // Garbage runs of 8 to 195 bytes shift the packets against the 1440-byte reads, so packets
    // straddle reads at changing points.
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < all.size(); at += 1440)
        reads.push_back(all.substr(at, 1440));
    const Ids kept = a.Feed(reads);
    EXPECT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.back(), 20u);
}

TEST(DobotFeedbackAssembler, TheRecordReadsItsFieldsAtTheirOffsets)
{
    // The identifier's eight bytes all differ and its top bit is set, so swapped bytes or a
    // narrower read would show.
    const std::string bytes = MakeDobotFeedbackPacket(
        {.mode = 11, .commandId = 0xFEDCBA9876543210ull, .joints = {1, 2, 3, 4, 5, 6}, .pose = {330, 0.5, -150, 180, 0, -90}});
    DobotRealtimeFeedback f;
    std::copy(bytes.begin(), bytes.end(), f.bytes.begin());
    EXPECT_TRUE(DobotRealtimeFeedback::IsValid(f.bytes.data()));
    EXPECT_EQ(f.Length(), 1440);
    EXPECT_EQ(f.RobotMode(), 11);
    EXPECT_EQ(f.CurrentCommandId(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(f.Joints(), (std::array<double, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.ToolPose(), (std::array<double, 6>{330, 0.5, -150, 180, 0, -90}));
    // Only the low 32 bits of the mode word count.
    f.bytes[28] = 0x01;
    EXPECT_EQ(f.RobotMode(), 11);
}

} // namespace
} // namespace qel
