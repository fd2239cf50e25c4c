/*
 * Judges from the first 64 bytes of a trace reply whether it is ASCII text or binary floats, with
 * or without a "#" length prefix. Text is tried first, then the prefix, then four float layouts
 * starting where the prefix ends. Only when both prefix and values match is the rest of the reply
 * read, to compare its byte count with the announced one. Findings are written to the shared
 * result as they are made, so block and value format may be set even when detection returns false.
 */
#include "RVL/KRT/Discovery/KRTDataBlockFormat.h"

#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/Visa/Connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel {

namespace {

// The single-precision number nearest to 1e-6, kept for the 64-bit tests
// too so that both widths judge by the same bound.
constexpr double kSmallest = static_cast<double>(1e-6f);
constexpr double kLargest = 1000.0;

// Pairs a value format with its name in the log.
struct FloatTest
{
    KRTValueFormat format;
    const char* name;
};
constexpr std::array<FloatTest, 4> kFloatTests = {{
    {KRTValueFormat::NativeFloat32, "native order 32-bit"},
    {KRTValueFormat::SwappedFloat32, "swapped order 32-bit"},
    {KRTValueFormat::NativeFloat64, "native order 64-bit"},
    {KRTValueFormat::SwappedFloat64, "swapped order 64-bit"},
}};

// Covers the characters of decimal and exponent notation, such as "-1.5E-03"; spaces and
// separators are not among them.
bool IsNumberCharacter(std::uint8_t c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

} // namespace

// Bytes of other kinds neither count nor rule the block out. "1.0,2.0,3.0,4.0," alone gives 12
// number characters and 4 separators, which is enough.
bool IsAsciiBlock(DataBlockWindow block)
{
    std::size_t numbers = 0;
    std::size_t separators = 0;
    for (std::size_t i = block[0] == '"' ? 1 : 0; i < block.size(); ++i)
    {
        if (IsNumberCharacter(block[i]))
            ++numbers;
        else if (block[i] == ',' || block[i] == ';')
            ++separators;
    }
    return numbers > 10 && separators > 0;
}

bool TestFloatFormat(DataBlockWindow block, std::int8_t format, std::size_t start)
{
    // Relies on the numeric values of KRTValueFormat: 0 and 1 are 32-bit, 2 and 3 are 64-bit, and
    // the odd ones are byte-swapped. Renumbering the enum would break this test.
    const std::size_t width = format < 2 ? 4 : 8;
    const bool swapped = format == 1 || format == 3;
    int inRange = 0;
    for (std::size_t i = 0; i < 10; ++i)
    {
        // Ten 32-bit values take 40 bytes, but ten 64-bit ones would take 80. After "#41600" the
        // values start at 6, so seven whole 64-bit values fit and all seven must be in range.
        const std::size_t at = start + i * width;
        if (at + width > block.size())
            break; // not received: out of range
        std::array<std::uint8_t, 8> bytes{};
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), width, bytes.begin());
        // Reverses only the bytes in use; for a 32-bit value the upper four of the array stay out
        // of it.
        if (swapped)
            std::reverse(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(width));
        double value;
        if (width == 4)
        {
            float f;
            std::memcpy(&f, bytes.data(), sizeof f);
            value = f;
        }
        else
            std::memcpy(&value, bytes.data(), sizeof value);
        value = std::fabs(value);
        // Zero, infinity and NaN all fail here, so a trace made up mostly of zeros matches no
        // format.
        if (value >= kSmallest && value <= kLargest)
            ++inRange;
    }
    return inRange > 6;
}

std::string FormatBlockValues(DataBlockWindow block)
{
    std::string text;
    text.reserve(block.size() * 2);
    for (const std::uint8_t c : block)
    {
        text += ' ';
        text += static_cast<char>(c);
    }
    return text;
}

bool DetectDataBlockFormat(KRTFeatureDiscovery& discovery)
{
    Connection& connection = discovery.GetConnection();
    const KRTDiscoveryTimings& timings = discovery.Timings();
    KRTFeatureSet& result = discovery.Result();

    discovery.Log("\n");
    std::array<std::uint8_t, kDataBlockWindow> head{};
    // The query must already have been sent. A reply shorter than the full window is given up, as
    // the tests below expect 64 received bytes.
    if (connection.Read(head.data(), head.size(), timings.blockHeadTimeout) != head.size())
    {
        discovery.Log("Data block format: failed to read data\n");
        return false;
    }
    const DataBlockWindow window(head);

    // Tested before the "#" prefix, so a block that passes as text is never parsed as binary.
    if (IsAsciiBlock(window))
    {
        result.block_format = static_cast<std::int32_t>(KRTBlockFormat::Ascii);
        result.value_format = -1;
        // The same -1 is stored below for a binary block that ends in a newline.
        result.additional_characters = -1;
        discovery.Log("Data block format: successfully detected ASCII data\n");
        return true;
    }

    // The decisions below rest on what this reply showed; the result may
    // still hold the findings of an earlier fetch test.
    bool prefixed = false;
    std::size_t start = 0;
    long declared = 0;
    if (head[0] == '#')
    {
        if (head[1] < '0' || head[1] > '9')
        {
            discovery.Log(fmt::format("Data block format: found # on data block start but next character was "
                                      "unexpected. Values: {}\n",
                                      FormatBlockValues(window)));
            return false;
        }
        // The digit after "#" tells how many length digits follow: "#41600" has four, announces
        // 1600 bytes and puts the first value at offset 6.
        const std::size_t digits = static_cast<std::size_t>(head[1] - '0');
        // Room for the largest count, nine digits, and the zero that ends the text for strtol.
        char text[10] = {};
        std::memcpy(text, head.data() + 2, digits);
        declared = std::strtol(text, nullptr, 10);
        // Also catches "#0", where no digits are copied and the empty text converts to 0.
        if (declared <= 0)
        {
            discovery.Log(fmt::format("Data block format: found # and valid digit count on data block start but "
                                      "digits were unexpected. Values: {}\n",
                                      FormatBlockValues(window)));
            return false;
        }
        if (declared > kDataBlockMaxLength)
        {
            discovery.Log(fmt::format("Data block format: # length prefixed binary data found, but byte count is "
                                      "too large (reported {}). Values: {}\n",
                                      declared, FormatBlockValues(window)));
            return false;
        }
        discovery.Log("Data block format: successfully detected # length prefix\n");
        result.block_format = static_cast<std::int32_t>(KRTBlockFormat::LengthPrefixedBinary);
        prefixed = true;
        start = 2 + digits;
    }

    std::int8_t valueFormat = -1;
    // The loop does not stop at a match: when several layouts pass, each is logged and the last in
    // table order is kept.
    for (const FloatTest& test : kFloatTests)
    {
        if (!TestFloatFormat(window, static_cast<std::int8_t>(test.format), start))
            continue;
        valueFormat = static_cast<std::int8_t>(test.format);
        result.value_format = valueFormat;
        discovery.Log(fmt::format("Data block format: successfully detected {} floating point data\n", test.name));
    }

    if (!prefixed)
    {
        if (valueFormat == -1)
        {
            discovery.Log(fmt::format("Data block format: no suitable data format found. Values: {}\n",
                                      FormatBlockValues(window)));
            return false;
        }
        result.block_format = static_cast<std::int32_t>(KRTBlockFormat::UnprefixedBinary);
    }
    if (valueFormat == -1)
    {
        discovery.Log(fmt::format("Data block format: matched data prefix, but failed to match data to any known "
                                  "format. Values: {}\n",
                                  FormatBlockValues(window)));
        return false;
    }
    // A prefixed block has a positive length by now, so only unprefixed data gets here. It returns
    // false, but its block and value format stay in the result.
    if (declared == 0)
    {
        discovery.Log("Data block format: matched data prefix and values but the data point count is unknown? Data "
                      "must be prefixed with its length or we can query the size using a sweep points feature.\n");
        return false;
    }

    discovery.Log("Data block format: matched data value format successfully.\n");
    std::array<char, 1024> chunk;
    // The first read stands apart from the loop so that `last` is taken from a received byte; a
    // reply that ends with the window returns false here.
    std::size_t n = connection.Read(chunk.data(), chunk.size(), timings.blockReadTimeout);
    if (n == 0)
        return false;
    // Starts with the bytes of the window that follow the prefix. For "#41600", 1600 bytes and a
    // newline, that is 58; the reads bring 1543 more, so the count is 1601 and the surplus 1.
    long long count = static_cast<long long>(head.size() - start);
    char last = 0;
    do
    {
        count += static_cast<long long>(n);
        last = chunk[n - 1];
    } while ((n = connection.Read(chunk.data(), chunk.size(), timings.blockReadTimeout)) != 0);

    const long long surplus = count - declared;
    if (surplus < 0)
    {
        discovery.Log(fmt::format("Data block format: found less data than expected (found {}, expected at least {})\n",
                                  count, declared));
        return false;
    }
    // Comes before the limit on the surplus, so a reply closed by a newline is accepted however
    // many bytes exceed the announced length.
    if (last == '\n')
    {
        result.additional_characters = -1;
        discovery.Log("Data block format: termchar found after data block\n");
        return true;
    }
    // From 0 to 32 bytes after the data are taken as a fixed trailer whose size is recorded: a
    // count of 1604 against 1600 stores 4.
    if (surplus <= 32)
    {
        result.additional_characters = static_cast<std::int32_t>(surplus);
        discovery.Log(fmt::format("Data block format: additional byte count is {}\n", surplus));
        return true;
    }
    discovery.Log(fmt::format("Data block format: found more data than expected (found {}, expected {} without "
                              "termchar)\n",
                              count, declared));
    return false;
}

} // namespace qel
