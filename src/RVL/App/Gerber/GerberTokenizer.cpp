/*
 * Splits a Gerber character stream into tokens by hand while in the base mode, and leaves '%'
 * commands to the generated lexer. Next looks at the current character and peeks ahead with At,
 * which moves nothing. Take then cuts a token, or Fail reports the unreadable text and the loop
 * tries again behind it; both move the shared position, line and column through Consume.
 * FromModalLexer copies that state into the generated lexer when a command starts and back out
 * after each token, so each reader goes on where the other stopped.
 */
#include "RVL/App/Gerber/GerberTokenizer.h"

#include <misc/Interval.h>

#include <cstdint>

namespace qel::gerber_impl {

namespace {

// The runtime's end marker is the largest std::size_t, so it fails tests such as At(2) <= '3' and
// IsDigit without a check of its own.
constexpr std::size_t kEnd = antlr4::Token::EOF;

constexpr bool IsDigit(std::size_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Going byte by byte is enough for UTF-8, since none of the escaped characters can occur inside a
// multi-byte sequence.
void AppendEscaped(std::string& display, std::string_view text)
{
    for (const char c : text)
    {
        switch (c)
        {
        case '\n': display += "\\n"; break;
        case '\t': display += "\\t"; break;
        case '\r': display += "\\r"; break;
        default: display += c; break;
        }
    }
}

// Reading may start in mid-stream: line and column must then match the stream's index, as nothing
// here derives or checks them.
GerberTokenizer::GerberTokenizer(GerberCharStream& input, std::size_t line, std::size_t column)
    : m_input(input), m_position(input.index()), m_line(line), m_column(column)
{
}

std::size_t GerberTokenizer::At(std::size_t offset) const
{
    const std::size_t index = m_position + offset;
    return index < m_input.size() ? m_input.At(index) : kEnd;
}

// Only '\n' starts a line; '\r' counts as a column. "X\r\n" from column 0 goes to 1, then 2, then
// to column 0 of the next line. A count past the end stops at the end.
void GerberTokenizer::Consume(std::size_t count)
{
    for (; count > 0 && m_position < m_input.size(); --count)
    {
        if (At(0) == '\n')
        {
            ++m_line;
            m_column = 0;
        }
        else
            ++m_column;
        ++m_position;
    }
}

GerberToken GerberTokenizer::Take(std::size_t type, std::size_t length)
{
    // stop is inclusive: length 4 at position 10 gives 10 to 13, so length must be at least 1.
    // Line and column are taken before Consume moves them past the token.
    GerberToken token{type, m_position, m_position + length - 1, m_line, m_column, {}};
    token.text = m_input.getText(antlr4::misc::Interval(token.start, token.stop));
    Consume(length);
    return token;
}

// The lexer found no token here: it read the viable characters (a prefix
// of some token) and failed on the next one, which it reports with them and
// skips with them.
void GerberTokenizer::Fail(std::size_t viable, std::vector<GerberLexerReport>& reports)
{
    const std::size_t line = m_line;
    const std::size_t column = m_column;
    // At the end of input there is no failing character to add: "G7" followed by the end skips two
    // characters, "G7A" skips three. Next handles the end itself before it gets here, so at least
    // one character is skipped and its loop moves on.
    const std::size_t failed = At(viable) == kEnd ? viable : viable + 1;
    const std::string text =
        m_input.getText(antlr4::misc::Interval(m_position, m_position + (failed > 0 ? failed - 1 : 0)));
    GerberLexerReport& report = reports.emplace_back();
    report.line = line;
    report.column = column;
    // Room for the fixed words and for text in which each character becomes a two-character
    // escape.
    report.message.reserve(32 + 2 * text.size());
    report.message += "token recognition error at: '";
    AppendEscaped(report.message, text);
    report.message += '\'';
    Consume(failed);
}

std::optional<GerberToken> GerberTokenizer::Digits(std::size_t type, std::size_t prefix,
                                                   std::vector<GerberLexerReport>& reports)
{
    std::size_t length = prefix;
    while (IsDigit(At(length)))
        ++length;
    // "+12" with prefix 1 gives length 3. "+X" has no digit after its prefix, so the sign and the
    // 'X' are reported and skipped together.
    if (length == prefix)
    {
        Fail(prefix, reports);
        return std::nullopt;
    }
    return Take(type, length);
}

GerberToken GerberTokenizer::FromModalLexer(std::vector<GerberLexerReport>& reports)
{
    // Hand reading moves only m_position, so the stream has to be brought there before the lexer
    // reads from it.
    m_input.seek(m_position);
    if (!m_modal)
    {
        // Its tables are built with the first generated lexer, which text
        // without extended commands never needs.
        m_modal.emplace(&m_input);
        m_modal->removeErrorListeners();
        m_modal->addErrorListener(&m_modalReports);
    }
    // Only on entry: between the tokens of one command the lexer's own line and column are already
    // right.
    if (!m_inModalLexer)
    {
        m_modal->setLine(m_line);
        m_modal->setCharPositionInLine(m_column);
        m_inModalLexer = true;
    }
    // Set on each call, because the caller may pass a different list each time.
    m_modalReports.reports = &reports;
    const std::unique_ptr<antlr4::Token> token = m_modal->nextToken();
    m_position = m_input.index();
    m_line = m_modal->getLine();
    m_column = m_modal->getCharPositionInLine();
    // Asked after the token is read, since reading it may have switched the mode. Once the lexer
    // is back in its base mode, the next token is read by hand.
    m_inModalLexer = !m_modal->InBaseMode();
    return GerberToken{token->getType(), token->getStartIndex(), token->getStopIndex(),
                       token->getLine(),  token->getCharPositionInLine(), token->getText()};
}

GerberToken GerberTokenizer::Next(std::vector<GerberLexerReport>& reports)
{
    using L = GerberLexer;
    while (true)
    {
        if (m_inModalLexer)
            return FromModalLexer(reports);
        const std::size_t c = At(0);
        switch (c)
        {
        case kEnd:
            // Nothing is consumed, so further calls give the same token. stop lies one before
            // start, and for an empty stream wraps to the largest std::size_t.
            return GerberToken{antlr4::Token::EOF, m_position, m_position - 1, m_line, m_column, "<EOF>"};
        case '\n':
        case '\r':
        {
            std::size_t length = 1;
            while (At(length) == '\n' || At(length) == '\r')
                ++length;
            Consume(length);
            continue;
        }
        case '%':
            return FromModalLexer(reports);
        case 'X': return Take(L::X, 1);
        case 'Y': return Take(L::Y, 1);
        case 'I': return Take(L::I, 1);
        case 'J': return Take(L::J, 1);
        case '*': return Take(L::ASTERISK, 1);
        case 'D':
        {
            // "D01*" to "D03*", else a DCODE: 'D' '0'* [1-9] [0-9]*.
            if (At(1) == '0' && At(2) >= '1' && At(2) <= '3' && At(3) == '*')
                return Take(At(2) == '1' ? L::D01 : At(2) == '2' ? L::D02 : L::D03, 4);
            // "D03X" comes here because its fourth character is not '*': zeros becomes 2, Digits
            // takes the '3', and the token is the DCODE "D03". "D00*" has no digit left after its
            // zeros and fails.
            std::size_t zeros = 1;
            while (At(zeros) == '0')
                ++zeros;
            if (std::optional<GerberToken> token = Digits(L::DCODE, zeros, reports))
                return std::move(*token);
            continue;
        }
        case 'G':
        {
            const std::size_t c1 = At(1);
            const std::size_t c2 = At(2);
            if (c1 == '0' && c2 == '4')
            {
                // 'G04' ~[%*]* '*', over line breaks too.
                std::size_t length = 3;
                while (At(length) != kEnd && At(length) != '%' && At(length) != '*')
                    ++length;
                if (At(length) == '*')
                    return Take(L::G04, length + 1);
                // Stopped by '%' or the end. For "G04 a%" length is 5 and Fail skips six
                // characters, so this '%' does not open an extended command.
                Fail(length, reports);
                continue;
            }
            // 'G75*', 'G36*' and 'G37*' only with their '*'.
            std::size_t fixed = 0;
            if (c1 == '7' && c2 == '5')
                fixed = L::G75;
            else if (c1 == '3' && (c2 == '6' || c2 == '7'))
                fixed = c2 == '6' ? L::G36 : L::G37;
            // Token types of the generated lexer start at 1, so 0 is free to mean that none of the
            // three matched.
            if (fixed != 0)
            {
                if (At(3) != '*')
                {
                    Fail(3, reports);
                    continue;
                }
                return Take(fixed, 4);
            }
            // An interpolation mode: 'G' '0'? [1-3], then its '*', or the
            // letter that opens the coordinates or operation of the same
            // block, which is left for the next token.
            const std::size_t digits = c1 == '0' ? 2 : 1;
            // "G1X" has digits 1 and finds its mode at offset 1; "G01*" has digits 2 and finds it
            // at offset 2. The first gives a token of length 2, the second one of length 4 with
            // its '*'.
            const std::size_t mode = At(digits);
            if (mode >= '1' && mode <= '3')
            {
                const std::size_t type = mode == '1' ? L::G01 : mode == '2' ? L::G02 : L::G03;
                const std::size_t next = At(digits + 1);
                if (next == '*')
                    return Take(type, digits + 2);
                if (next == 'X' || next == 'Y' || next == 'I' || next == 'J' || next == 'D')
                    return Take(type, digits + 1);
                Fail(digits + 1, reports);
                continue;
            }
            // Only "G0" and "G7" are still the start of some token here. "G54" therefore fails
            // after the 'G': "G5" is reported and skipped, and the '4' is read next as an INTEGER.
            Fail(c1 == '0' || c1 == '7' ? 2 : 1, reports);
            continue;
        }
        case 'M':
        {
            std::size_t viable = 1;
            if (At(1) == '0')
                viable = At(2) == '2' ? 3 : 2;
            // "M02" without its '*' fails with viable 3, "M03" with 2, and 'M' before any other
            // character than '0' with 1.
            if (viable == 3 && At(3) == '*')
                return Take(L::M02, 4);
            Fail(viable, reports);
            continue;
        }
        default:
            break;
        }
        // INTEGER: [+-]? [0-9]+.
        if (std::optional<GerberToken> token = Digits(L::INTEGER, c == '+' || c == '-' ? 1 : 0, reports))
            return std::move(*token);
    }
}

} // namespace qel::gerber_impl
