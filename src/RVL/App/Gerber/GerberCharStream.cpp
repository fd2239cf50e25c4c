/*
 * Presents a short prefix followed by a stretch of text to an ANTLR lexer as one sequence of code
 * points. consume and seek move m_position, LA looks around it through At, and getText and
 * toString rebuild UTF-8 through Text. The texts are only referenced, so they must outlive the
 * stream.
 */
#include "RVL/App/Gerber/GerberCharStream.h"

#include <Exceptions.h>
#include <IntStream.h>
#include <misc/Interval.h>

#include <algorithm>

namespace qel::gerber_impl {

GerberCharStream::GerberCharStream(std::string_view prefix, std::string_view ascii)
    : m_prefix(prefix), m_bytes(ascii.data()), m_size(prefix.size() + ascii.size()), m_ascii(true)
{
}

GerberCharStream::GerberCharStream(std::string_view prefix, std::u32string_view codePoints)
    : m_prefix(prefix), m_codePoints(codePoints.data()), m_size(prefix.size() + codePoints.size()), m_ascii(false)
{
}

void GerberCharStream::consume()
{
    if (m_position >= m_size)
        throw antlr4::IllegalStateException("cannot consume EOF");
    ++m_position;
}

// At position 5, LA(1) reads index 5 and LA(-1) index 4. Signed arithmetic lets a look before the
// start go negative and return EOF instead of wrapping.
std::size_t GerberCharStream::LA(ssize_t i)
{
    if (i == 0)
        return 0;
    auto position = static_cast<ssize_t>(m_position);
    if (i < 0)
    {
        ++i; // LA(-1) is the character before the current one
        if (position + i - 1 < 0)
            return antlr4::IntStream::EOF;
    }
    if (position + i - 1 >= static_cast<ssize_t>(m_size))
        return antlr4::IntStream::EOF;
    return At(static_cast<std::size_t>(position + i - 1));
}

void GerberCharStream::seek(std::size_t index)
{
    // An index past the end stops at the end, where LA(1) gives EOF.
    m_position = std::min(index, m_size);
}

std::string GerberCharStream::getSourceName() const
{
    return antlr4::IntStream::UNKNOWN_SOURCE_NAME;
}

std::string GerberCharStream::getText(const antlr4::misc::Interval& interval)
{
    if (interval.a < 0 || interval.b < interval.a || static_cast<std::size_t>(interval.a) >= m_size)
        return {};
    const auto start = static_cast<std::size_t>(interval.a);
    // Intervals include both ends, hence the + 1 below. In a stream of 10, the interval 7 to 20 is
    // cut to 7 to 9 and yields 3 characters.
    const std::size_t stop = std::min(static_cast<std::size_t>(interval.b), m_size - 1);
    return Text(start, stop - start + 1);
}

std::string GerberCharStream::toString() const
{
    return Text(0, m_size);
}

std::string GerberCharStream::Text(std::size_t start, std::size_t count) const
{
    std::string text;
    text.reserve(count);
    for (; count > 0 && start < m_prefix.size(); --count)
        text += m_prefix[start++];
    if (count == 0)
        return text; // within the prefix: start need not have reached the text
    // Here the prefix is used up, so start is at least its size and the subtraction cannot wrap.
    start -= m_prefix.size();
    if (m_ascii)
        return text.append(m_bytes + start, count);
    // The code points came from well-formed UTF-8, so this gives back the
    // bytes they were decoded from.
    for (std::size_t i = start; i < start + count; ++i)
    {
        // The length follows from the value: U+00E9 becomes the two bytes C3 A9, U+20AC the three
        // bytes E2 82 AC.
        const char32_t c = m_codePoints[i];
        if (c < 0x80)
            text += static_cast<char>(c);
        else if (c < 0x800)
        {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
        else
        {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

} // namespace qel::gerber_impl
