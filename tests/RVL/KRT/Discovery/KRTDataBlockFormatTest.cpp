/*
 * Plays canned instrument replies to the block format detection and checks what it concludes. Each
 * reply goes into a fake connection; Detect runs DetectDataBlockFormat on it and gathers the
 * return value, log, feature set and number of unread bytes. A table covers the classifications
 * and their log lines. The later tests look at the order of the float tests, the number of values
 * they need, swapped floats and the text of failure lines, in part by calling the helpers directly
 * on a window.
 */
#include "RVL/KRT/Discovery/KRTDataBlockFormat.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"

#include "RVL/Visa/Connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qel {
namespace {

// An instrument whose whole reply is already on the wire.
class ReplyConnection : public Connection
{
public:
    explicit ReplyConnection(std::string reply) : m_reply(std::move(reply)) {}
    std::size_t Write(const void*, std::size_t size) override { return size; }
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds) override
    {
        // Gives out at most what is left and, once the reply is used up, returns 0 at once instead
        // of waiting for the timeout. m_at never passes the end, so the subtraction cannot wrap.
        const std::size_t n = std::min(capacity, m_reply.size() - m_at);
        std::memcpy(buffer, m_reply.data() + m_at, n);
        m_at += n;
        return n;
    }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() override { return true; }
    bool IsReachable() override { return true; }
    std::size_t Left() const { return m_reply.size() - m_at; }

private:
    std::string m_reply;
    std::size_t m_at = 0;
};

// Copies the values as they lie in memory, in the host's byte order, so T must be trivially
// copyable.
template <class T>
std::string Bytes(const std::vector<T>& values)
{
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// 100 float32 values of a noise floor: 400 bytes.
std::string Trace400()
{
    std::vector<float> values(100);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = -50.0f - static_cast<float>(i % 7);
    return Bytes(values);
}

// Twelve values of seven characters each, from "-50.25," to "-59.25," and then two more from the
// start, make 84 characters before the line feed: more than the 64-byte window. The quoted form
// only puts a quote in front.
std::string AsciiTrace(bool quoted)
{
    std::string text = quoted ? "\"" : "";
    for (int i = 0; i < 12; ++i)
        text += "-5" + std::to_string(i % 10) + ".25,";
    return text + "\n";
}

struct Detection
{
    bool found = false;
    std::string log;
    KRTFeatureSet result;
    std::size_t left = 0;
};

// The discovery holds a plain pointer to the connection, so the connection is declared first and
// outlives it. Both are new for each reply, so no state passes from one case to the next.
Detection Detect(std::string reply)
{
    ReplyConnection connection(std::move(reply));
    KRTFeatureDiscovery discovery;
    discovery.connection = &connection;
    Detection d;
    d.found = DetectDataBlockFormat(discovery);
    d.log = discovery.TakeLog();
    d.result = discovery.GetResult();
    d.left = connection.Left();
    return d;
}

// The return value and the fields are expected separately, since a failed detection can still
// leave fields set: floats without a header fail for want of a point count, yet give block 1 and
// value 0.
struct Case
{
    const char* name;
    std::string reply;
    bool found;
    std::int32_t block;
    std::int8_t value;
    std::int32_t additional;
    std::string logLine;
};

TEST(DataBlockFormat, RepliesAreClassifiedWithTheirLogLine)
{
    const std::string trace = Trace400();
    // Fills the whole window with digits, so no separator can turn up in it.
    std::string digits(64, '1');
    // Doubles of 1.5 whose low words are the float 1.0: every float32 and
    // every float64 in the window lies in range.
    std::vector<std::uint64_t> both(8, 0x3FF800003F800000ull);
    // "#3400" announces a length of three digits, 400, which is exactly the trace. What follows
    // decides the row: one line feed is the terminator, two bytes are recorded as additional
    // characters, forty are too many, and a trace cut to 300 bytes is too short. The short ASCII
    // reply has 24 characters and cannot fill the window.
    const std::vector<Case> cases = {
        {"float32 block with line feed", "#3400" + trace + "\n", true, 0, 0, -1,
         "Data block format: termchar found after data block\n"},
        {"two bytes after the block", "#3400" + trace + "\r\r", true, 0, 0, 2,
         "Data block format: additional byte count is 2\n"},
        {"forty bytes after the block", "#3400" + trace + std::string(40, 'x'), false, 0, 0, -1,
         "Data block format: found more data than expected (found 440, expected 400 without termchar)\n"},
        {"block shorter than declared", "#3400" + trace.substr(0, 300), false, 0, 0, -1,
         "Data block format: found less data than expected (found 300, expected at least 400)\n"},
        {"zero digit count", "#0" + trace, false, -1, -1, -1,
         "found # and valid digit count on data block start but digits were unexpected. Values:  # 0"},
        {"letter after hash", "#A" + trace, false, -1, -1, -1,
         "found # on data block start but next character was unexpected. Values:  # A"},
        {"length beyond the limit", "#9800000001" + trace, false, -1, -1, -1,
         "byte count is too large (reported 800000001). Values: "},
        {"ascii numbers", AsciiTrace(false), true, 2, -1, -1, "successfully detected ASCII data\n"},
        {"quoted ascii numbers", AsciiTrace(true), true, 2, -1, -1, "successfully detected ASCII data\n"},
        {"digits without separator", digits, false, -1, -1, -1, "no suitable data format found. Values:  1 1"},
        {"short ascii reply", "1.0,2.0,3.0,4.0,5.0,6.0\n", false, -1, -1, -1,
         "Data block format: failed to read data\n"},
        {"floats without header", trace, false, 1, 0, -1, "the data point count is unknown?"},
        {"passes 32- and 64-bit tests", Bytes(both), false, 1, 2, -1,
         "successfully detected native order 64-bit floating point data\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Detection d = Detect(c.reply);
        EXPECT_EQ(d.found, c.found);
        EXPECT_EQ(d.result.block_format, c.block);
        EXPECT_EQ(d.result.value_format, c.value);
        EXPECT_EQ(d.result.additional_characters, c.additional);
        // Searches for the line anywhere in the log, because other tests may have written theirs
        // before it.
        EXPECT_NE(d.log.find(c.logLine), std::string::npos) << d.log;
        EXPECT_TRUE(d.log.starts_with("\n"));
    }
}

TEST(DataBlockFormat, LaterFloatTestOverwritesAnEarlierOne)
{
    // As floats the two words of each value are 1.0 and 1.9375, as a double they are about 1.5, so
    // both widths match. The 64-bit line must come second, in keeping with the value format 2 that
    // the table expects for these bytes.
    std::vector<std::uint64_t> both(8, 0x3FF800003F800000ull);
    const Detection d = Detect(Bytes(both));
    EXPECT_NE(d.log.find("successfully detected native order 32-bit floating point data\n"), std::string::npos);
    EXPECT_LT(d.log.find("native order 32-bit"), d.log.find("native order 64-bit"));
}

TEST(DataBlockFormat, SixtyFourBitValuesBeyondTheWindowCountAsOutOfRange)
{
    // Behind a nine-digit header only six doubles fit in the window: all in
    // range, still too few.
    std::vector<double> values(80, 1.5);
    // The header takes 11 bytes of the window, which leaves 53: six whole doubles and five bytes
    // over.
    const Detection d = Detect("#9000000640" + Bytes(values) + "\n");
    EXPECT_FALSE(d.found);
    EXPECT_EQ(d.result.value_format, -1);
    EXPECT_NE(d.log.find("matched data prefix, but failed to match data to any known format"), std::string::npos);

    // The same doubles without a header, so that only the start offset changes the count: 64 bytes
    // hold eight, 56 hold seven and 55 only six. Seven is thus enough and six is not.
    std::array<std::uint8_t, kDataBlockWindow> window{};
    std::memcpy(window.data(), values.data(), window.size());
    EXPECT_TRUE(TestFloatFormat(window, 2, 0));  // eight doubles: enough
    EXPECT_TRUE(TestFloatFormat(window, 2, 8));  // seven
    EXPECT_FALSE(TestFloatFormat(window, 2, 9)); // six
}

TEST(DataBlockFormat, SwappedFloatsAndTheirBlockAreFound)
{
    std::vector<float> values(100, -42.5f);
    std::string data = Bytes(values);
    // Reverses each group of four bytes, which turns every float into the opposite byte order. The
    // step relies on the size being a multiple of four.
    for (std::size_t i = 0; i < data.size(); i += 4)
        std::reverse(data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + 4));
    const Detection d = Detect("#3400" + data + "\n");
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.result.value_format, static_cast<std::int8_t>(KRTValueFormat::SwappedFloat32));
    // The reply has 406 bytes, five of header, 400 of data and the line feed, so detection has to
    // read on well past its window to leave none.
    EXPECT_EQ(d.left, 0u); // the whole trace was drained
}

TEST(DataBlockFormat, FailureLinesShowEveryByteOfTheWindow)
{
    std::array<std::uint8_t, kDataBlockWindow> window{};
    std::fill(window.begin(), window.end(), 'a');
    window[0] = '#';
    const std::string text = FormatBlockValues(window);
    // Each of the 64 bytes is printed as a space and its character, which makes 128.
    EXPECT_EQ(text.size(), 128u);
    EXPECT_TRUE(text.starts_with(" # a a"));
    EXPECT_FALSE(IsAsciiBlock(window));
}

} // namespace
} // namespace qel
