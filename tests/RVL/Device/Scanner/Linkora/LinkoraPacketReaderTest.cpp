#include <deque>
#include <string>

#include <gtest/gtest.h>

#include "RVL/Device/Scanner/Linkora/LinkoraPacketReader.h"

namespace qel::test {
namespace {

// A pipe that hands out the scripted packets in turn, cut to the buffer it
// is given, and times out once they are gone.
struct PacketSource
{
    LinkoraTransfer operator()(std::span<unsigned char> packet)
    {
        ++fetches;
        if (packets.empty())
            return std::unexpected(LinkoraPipeError{LinkoraPipeError::Kind::TimedOut, -7, "timed out"});
        const std::string next = packets.front();
        packets.pop_front();
        const std::size_t n = std::min(next.size(), packet.size());
        std::copy_n(next.begin(), n, packet.begin());
        return n;
    }
    std::deque<std::string> packets;
    int fetches = 0;
};

std::string ReadText(LinkoraPacketReader& reader, std::size_t count, PacketSource& source)
{
    std::string out(count, '\0');
    const LinkoraTransfer got = reader.Read(reinterpret_cast<unsigned char*>(out.data()), count, std::ref(source));
    if (!got)
        return "<" + got.error().text + ">";
    out.resize(*got);
    return out;
}

TEST(LinkoraPacketReaderTest, ShortReadsKeepTheRestOfThePacketForTheNext)
{
    LinkoraPacketReader reader(64);
    PacketSource source{{"2ABCDx", "c12z"}};
    EXPECT_EQ(ReadText(reader, 1, source), "2");
    EXPECT_EQ(reader.Pending(), 5u);
    EXPECT_EQ(ReadText(reader, 5, source), "ABCDx");
    EXPECT_EQ(source.fetches, 1); // served from what was left
    // A read wanting more than one packet holds gets just that packet.
    EXPECT_EQ(ReadText(reader, 10, source), "c12z");
    EXPECT_EQ(ReadText(reader, 4, source), "<timed out>");
}

TEST(LinkoraPacketReaderTest, LeftoverBytesAreReturnedEvenWhenTheNextFetchFails)
{
    LinkoraPacketReader reader(8);
    PacketSource source{{"abcdefgh"}};
    EXPECT_EQ(ReadText(reader, 3, source), "abc");
    EXPECT_EQ(ReadText(reader, 8, source), "defgh");
    EXPECT_EQ(source.fetches, 2);
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(LinkoraPacketReaderTest, PacketsLongerThanTheBufferAreCutNotOverrun)
{
    LinkoraPacketReader reader(4);
    PacketSource source{{"0123456789"}};
    EXPECT_EQ(ReadText(reader, 10, source), "0123");
}

} // namespace
} // namespace qel::test
