#include "RVL/App/Gerber/GerberScanner.h"

#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberUtf8.h"
#include "RVL/Base/Log.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qel::gerber_impl {

namespace {

// Well under the depth at which the parser gives up on nesting, so that the
// scanner never accepts what the parser would refuse.
constexpr int kMaxBlockDepth = 16;
constexpr int kMaxExpressionNesting = 64;

// Thrown while checking when the text is not one the scanner vouches for.
struct NotPlain
{
};

enum class AttributeKind
{
    File,
    Aperture,
    Object,
    User,
    None,
};

struct Builtin
{
    std::string_view name;
    AttributeKind kind;
};

constexpr std::array kBuiltins = {
    Builtin{".Part", AttributeKind::File},           Builtin{".FileFunction", AttributeKind::File},
    Builtin{".FilePolarity", AttributeKind::File},   Builtin{".SameCoordinates", AttributeKind::File},
    Builtin{".CreationDate", AttributeKind::File},   Builtin{".GenerationSoftware", AttributeKind::File},
    Builtin{".ProjectId", AttributeKind::File},      Builtin{".MD5", AttributeKind::File},
    Builtin{".AperFunction", AttributeKind::Aperture}, Builtin{".DrillTolerance", AttributeKind::Aperture},
    Builtin{".FlashText", AttributeKind::Aperture},  Builtin{".N", AttributeKind::Object},
    Builtin{".P", AttributeKind::Object},            Builtin{".CRot", AttributeKind::Object},
    Builtin{".CMfr", AttributeKind::Object},         Builtin{".CMPN", AttributeKind::Object},
    Builtin{".CVal", AttributeKind::Object},         Builtin{".CMnt", AttributeKind::Object},
    Builtin{".CFtp", AttributeKind::Object},         Builtin{".CPgN", AttributeKind::Object},
    Builtin{".CPgD", AttributeKind::Object},         Builtin{".CHgt", AttributeKind::Object},
    Builtin{".CLbN", AttributeKind::Object},         Builtin{".CLbD", AttributeKind::Object},
    Builtin{".CSup", AttributeKind::Object},         Builtin{".C", AttributeKind::Object},
};

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The lexer's modes are followed by hand: each function reads the tokens
// of one construct, skipping line breaks between tokens as every mode does.
class Scanner
{
public:
    Scanner(std::string_view text, GerberProcessState* state) : m_text(text), m_state(state) {}

    void ReadLayer()
    {
        while (true)
        {
            SkipNewlines();
            if (Starts("M02*"))
            {
                m_pos += 4;
                SkipNewlines();
                Expect(AtEnd());
                return;
            }
            ReadCommand(m_state);
        }
    }

    // One top-level statement at pos, which is run once it has been read
    // whole. True when it was the closing "M02*".
    bool ReadStatementAt(std::size_t pos)
    {
        m_pos = pos;
        m_depth = 0;
        SkipNewlines();
        if (Starts("M02*"))
        {
            m_pos += 4;
            SkipNewlines();
            Expect(AtEnd());
            return true;
        }
        ReadCommand(m_state);
        return false;
    }

    std::size_t Position() const { return m_pos; }

private:
    // ------------------------------------------------------------ basics
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek(std::size_t ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    bool Starts(std::string_view s) const { return m_text.substr(m_pos).starts_with(s); }
    static void Expect(bool condition)
    {
        if (!condition)
            throw NotPlain{};
    }
    void SkipNewlines()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // The next token after any line breaks is the single character c.
    void Token(char c)
    {
        SkipNewlines();
        Expect(Peek() == c);
        ++m_pos;
    }
    bool NextIs(char c)
    {
        SkipNewlines();
        return Peek() == c;
    }
    std::string_view Take(std::size_t start) const { return m_text.substr(start, m_pos - start); }

    // The "%" that closes a command whose last "*" the lexer reads in its
    // base mode (attributes, level commands, aperture blocks). There the
    // lexer takes the longest match, so the "%" is a token of its own only
    // when the characters right after it do not make a longer token with it:
    // "*%SR" is "*" and "%SR", "*%MOMM*%" is "*" and "%MOMM*%".
    void BaseModeEnd()
    {
        Token('%');
        Expect(!StartsLongerToken(m_pos - 1));
    }
    bool StartsLongerToken(std::size_t pos) const
    {
        const std::string_view rest = m_text.substr(pos);
        const auto at = [&](std::size_t i) { return i < rest.size() ? rest[i] : '\0'; };
        for (std::string_view opening : {"%AD", "%AM", "%LR", "%LS", "%AB", "%SR", "%TF", "%TA", "%TO", "%TD"})
            if (rest.starts_with(opening))
                return true;
        if (rest.starts_with("%MOMM*%") || rest.starts_with("%MOIN*%") || rest.starts_with("%LPC*%") ||
            rest.starts_with("%LPD*%") || rest.starts_with("%LMN*%") || rest.starts_with("%LMX*%") ||
            rest.starts_with("%LMY*%") || rest.starts_with("%LMXY*%"))
            return true;
        return rest.starts_with("%FSLAX") && IsDigit(at(6)) && IsDigit(at(7)) && at(8) == 'Y' && IsDigit(at(9)) &&
               IsDigit(at(10)) && at(11) == '*' && at(12) == '%';
    }

    // 'D' '0'* [1-9] [0-9]*, after a possible line break.
    std::string_view DCode()
    {
        SkipNewlines();
        const std::size_t start = m_pos;
        Expect(Peek() == 'D');
        ++m_pos;
        bool nonZero = false;
        while (IsDigit(Peek()))
            nonZero |= m_text[m_pos++] != '0';
        Expect(nonZero);
        return Take(start);
    }

    // A DCODE token of the command stream, where "D01*", "D02*" and "D03*"
    // are operations instead.
    std::string_view CommandDCode()
    {
        SkipNewlines();
        Expect(!(Starts("D01*") || Starts("D02*") || Starts("D03*")));
        return DCode();
    }

    // SIGN? DIGIT+.
    std::string_view Integer()
    {
        SkipNewlines();
        const std::size_t start = m_pos;
        if (Peek() == '+' || Peek() == '-')
            ++m_pos;
        Expect(IsDigit(Peek()));
        while (IsDigit(Peek()))
            ++m_pos;
        return Take(start);
    }

    // SIGN? DIGIT+ ('.' DIGIT+)? | '.' DIGIT+, the sign only where allowed.
    std::string_view Decimal(bool signAllowed)
    {
        SkipNewlines();
        const std::size_t start = m_pos;
        if (signAllowed && (Peek() == '+' || Peek() == '-'))
            ++m_pos;
        if (IsDigit(Peek()))
        {
            while (IsDigit(Peek()))
                ++m_pos;
            if (Peek() == '.' && IsDigit(Peek(1)))
            {
                ++m_pos;
                while (IsDigit(Peek()))
                    ++m_pos;
            }
        }
        else
        {
            Expect(m_pos == start && Peek() == '.' && IsDigit(Peek(1)));
            ++m_pos;
            while (IsDigit(Peek()))
                ++m_pos;
        }
        return Take(start);
    }

    // '$' DIGIT* [1-9] DIGIT*.
    void MacroVariable()
    {
        Expect(Peek() == '$');
        ++m_pos;
        bool nonZero = false;
        while (IsDigit(Peek()))
            nonZero |= m_text[m_pos++] != '0';
        Expect(nonZero);
    }

    // --------------------------------------------------------- commands
    // One com of the parser grammar; run only when state is given.
    void ReadCommand(GerberProcessState* state)
    {
        SkipNewlines();
        const char c = Peek();
        if (c == 'G')
            ReadGCode(state);
        else if (c == 'D' || c == 'X' || c == 'Y' || c == 'I' || c == 'J')
            ReadDCommand(state);
        else if (c == '%')
            ReadExtended(state);
        else
            throw NotPlain{};
    }

    void ReadGCode(GerberProcessState* state)
    {
        if (Starts("G04"))
        {
            const std::size_t start = m_pos;
            const std::size_t end = m_text.find_first_of("*%", m_pos + 3);
            Expect(end != std::string_view::npos && m_text[end] == '*');
            m_pos = end + 1;
            if (state)
                LogComment(Take(start));
            return;
        }
        const std::string_view code = m_text.substr(m_pos, 4);
        if (code == "G75*")
        {
            m_pos += 4;
            if (state)
                ReportUnimplemented(code);
            return;
        }
        if (code == "G36*")
        {
            ReadRegion();
            if (state)
                ReportUnimplemented("G36*");
            return;
        }
        InterpolationMode mode = InterpolationMode::None;
        const std::size_t length = InterpolationCode(mode);
        Expect(length > 0);
        m_pos += length;
        if (state)
            state->interpolation = mode;
    }

    // The length of the interpolation mode at the current position, 0 when
    // there is none: "G01*", "G1*", or "G01" or "G1" right before the
    // coordinates or operation of the same block, which are then read as
    // the next command.
    std::size_t InterpolationCode(InterpolationMode& mode) const
    {
        if (Peek() != 'G')
            return 0;
        const std::size_t digits = Peek(1) == '0' ? 2 : 1;
        const char code = Peek(digits);
        if (code < '1' || code > '3')
            return 0;
        const char next = Peek(digits + 1);
        std::size_t length = 0;
        if (next == '*')
            length = digits + 2;
        else if (next == 'X' || next == 'Y' || next == 'I' || next == 'J' || next == 'D')
            length = digits + 1;
        else
            return 0;
        mode = code == '1' ? InterpolationMode::Linear
             : code == '2' ? InterpolationMode::Clockwise
                           : InterpolationMode::CounterClockwise;
        return length;
    }

    // dnn, or a D01, D02 or D03 with its coordinates. Returns the operation
    // (1 to 3), or 0 for an aperture selection.
    int ReadDCommand(GerberProcessState* state)
    {
        SkipNewlines();
        const bool operation = Peek() != 'D' || Starts("D01*") || Starts("D02*") || Starts("D03*");
        if (!operation)
        {
            const std::string_view dcode = CommandDCode();
            Token('*');
            if (state)
                SelectAperture(*state, dcode);
            return 0;
        }
        DOperands operands;
        auto coordinate = [&](char letter, DOperand& operand) {
            if (!NextIs(letter))
                return;
            ++m_pos;
            operand.present = true;
            operand.number = Integer();
        };
        coordinate('X', operands.x);
        coordinate('Y', operands.y);
        coordinate('I', operands.i);
        if (operands.i.present)
        {
            Expect(NextIs('J'));
            coordinate('J', operands.j);
        }
        SkipNewlines();
        int code = 0;
        if (Starts("D01*"))
            code = 1;
        else if (Starts("D02*"))
            code = 2;
        else if (Starts("D03*"))
            code = 3;
        Expect(code != 0 && (code == 1 || !operands.i.present));
        m_pos += 4;
        if (state)
        {
            if (code == 1)
                RunD01(*state, operands);
            else if (code == 2)
                RunD02(*state, operands);
            else
                RunD03(*state, operands);
        }
        return code;
    }

    // G36 contour+ G37, where a contour is a D02 followed by D01s and
    // interpolation modes; the "G36*" is at the current position.
    void ReadRegion()
    {
        m_pos += 4;
        bool contour = false;
        while (true)
        {
            SkipNewlines();
            if (Starts("G37*"))
            {
                Expect(contour);
                m_pos += 4;
                return;
            }
            InterpolationMode mode = InterpolationMode::None;
            if (const std::size_t length = InterpolationCode(mode))
            {
                Expect(contour);
                m_pos += length;
                continue;
            }
            const char c = Peek();
            Expect(c == 'D' || c == 'X' || c == 'Y' || c == 'I' || c == 'J');
            const int code = ReadDCommand(nullptr);
            Expect(code == 2 || (code == 1 && contour));
            contour = true;
        }
    }

    void ReadExtended(GerberProcessState* state)
    {
        const std::size_t start = m_pos;
        auto fixed = [&](std::size_t length) {
            m_pos += length;
            return Take(start);
        };
        if (Starts("%MOMM*%") || Starts("%MOIN*%"))
        {
            const std::string_view token = fixed(7);
            if (state)
                SetUnit(*state, token);
        }
        else if (Starts("%FSLAX") && IsDigit(Peek(6)) && IsDigit(Peek(7)) && Peek(8) == 'Y' && IsDigit(Peek(9)) &&
                 IsDigit(Peek(10)) && Peek(11) == '*' && Peek(12) == '%')
        {
            const std::string_view token = fixed(13);
            if (state)
                SetFormat(*state, token);
        }
        else if (Starts("%LPC*%") || Starts("%LPD*%"))
        {
            const std::string_view token = fixed(6);
            if (state)
                ReportPolarity(token);
        }
        else if (Starts("%LMN*%") || Starts("%LMX*%") || Starts("%LMY*%") || Starts("%LMXY*%"))
        {
            const std::string_view token = fixed(Peek(4) == 'Y' ? 7 : 6);
            if (state)
                ReportUnimplemented(token);
        }
        else if (Starts("%LR") || Starts("%LS"))
        {
            m_pos += 3;
            Decimal(true);
            Token('*');
            BaseModeEnd();
            if (state)
                ReportUnimplemented(m_text.substr(start, 3));
        }
        else if (Starts("%AD"))
            ReadApertureDefinition(state);
        else if (Starts("%AM"))
        {
            ReadMacro();
            if (state)
                ReportUnimplemented("%AM");
        }
        else if (Starts("%AB"))
        {
            ReadBlock();
            if (state)
                ReportUnimplemented("%AB");
        }
        else if (Starts("%SR"))
        {
            ReadStepAndRepeat();
            if (state)
                ReportUnimplemented("%SR");
        }
        else if (Starts("%TF") || Starts("%TA") || Starts("%TO") || Starts("%TD"))
        {
            ReadAttribute();
            if (state)
                ReportUnimplemented(m_text.substr(start, 3));
        }
        else
            throw NotPlain{};
    }

    void ReadApertureDefinition(GerberProcessState* state)
    {
        m_pos += 3;
        ApertureParameters parameters;
        parameters.dcode = DCode();
        // The template: one of C, R, O, P on its own, or a macro name.
        SkipNewlines();
        const std::size_t nameStart = m_pos;
        Expect(IsAlpha(Peek()) || Peek() == '.');
        while (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '.')
            ++m_pos;
        const std::string_view name = Take(nameStart);
        const char shape = name.size() == 1 ? name[0] : 'M';

        std::size_t count = 0;
        if (NextIs(','))
        {
            ++m_pos;
            do
            {
                const std::string_view value = Decimal(true);
                if (count < 4)
                    parameters.decimals[count] = value;
                ++count;
            } while (NextIs('X') && (++m_pos, true));
        }
        Token('*');
        Token('%');
        switch (shape)
        {
        case 'C':
            Expect(count >= 1 && count <= 2);
            break;
        case 'R':
        case 'O':
            Expect(count >= 2 && count <= 3);
            break;
        case 'P':
            Expect(count >= 2 && count <= 4);
            break;
        default:
            break;
        }
        if (!state)
            return;
        switch (shape)
        {
        case 'C':
            DefineCircle(*state, parameters);
            break;
        case 'R':
            DefineRectangle(*state, parameters);
            break;
        case 'O':
            DefineObround(*state, parameters);
            break;
        case 'P':
            DefinePolygon(*state, parameters);
            break;
        default:
            DefineMacroAperture();
            break;
        }
    }

    // AM NAME ASTERISK macro_line+ END.
    void ReadMacro()
    {
        m_pos += 3;
        SkipNewlines();
        Expect(IsAlpha(Peek()) || Peek() == '.');
        while (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '.')
            ++m_pos;
        Token('*');
        bool anyLine = false;
        while (true)
        {
            SkipNewlines();
            const char c = Peek();
            if (c == '%')
            {
                Expect(anyLine);
                ++m_pos;
                return;
            }
            anyLine = true;
            if (c == '0')
            {
                // Comment: the string runs to the next line break, "%" or "*".
                ++m_pos;
                SkipNewlines();
                const std::size_t start = m_pos;
                while (!AtEnd() && Peek() != '\n' && Peek() != '\r' && Peek() != '%' && Peek() != '*')
                    ++m_pos;
                Expect(m_pos > start);
                Token('*');
                continue;
            }
            if (c == '$')
            {
                MacroVariable();
                Token('=');
                m_nesting = 0;
                Expression();
                Token('*');
                continue;
            }
            int primitive = 0;
            if (c == '2' && (Peek(1) == '0' || Peek(1) == '1'))
            {
                primitive = 20 + (Peek(1) - '0');
                m_pos += 2;
            }
            else
            {
                Expect(c == '1' || c == '4' || c == '5' || c == '7');
                primitive = c - '0';
                ++m_pos;
            }
            int count = 0;
            m_nesting = 0;
            while (NextIs(','))
            {
                ++m_pos;
                Expression();
                ++count;
            }
            Token('*');
            switch (primitive)
            {
            case 1:
                Expect(count == 4 || count == 5);
                break;
            case 20:
                Expect(count == 7);
                break;
            case 4:
                Expect(count >= 7 && count % 2 == 1);
                break;
            default: // 21, 5, 7
                Expect(count == 6);
                break;
            }
        }
    }

    // expr: signs and a primary, joined by binary operators.
    void Expression()
    {
        while (true)
        {
            SkipNewlines();
            while (Peek() == '+' || Peek() == '-')
            {
                Expect(++m_nesting <= kMaxExpressionNesting);
                ++m_pos;
                SkipNewlines();
            }
            const char c = Peek();
            if (c == '(')
            {
                Expect(++m_nesting <= kMaxExpressionNesting);
                ++m_pos;
                Expression();
                Token(')');
            }
            else if (c == '$')
                MacroVariable();
            else
                Decimal(false);
            SkipNewlines();
            const char op = Peek();
            if (op != '+' && op != '-' && op != 'x' && op != 'X' && op != '/')
                return;
            ++m_pos;
        }
    }

    // Ends the opening statement, then reads commands up to the bare close statement;
    // the same letters followed by parameters are an ordinary command, not the close.
    // An aperture block's statements end in the lexer's base mode, a
    // step-and-repeat block's in the mode of its coordinates, where "%" is
    // always a token of its own.
    void ReadNestedCommands(std::string_view close, bool endsInBaseMode)
    {
        const auto end = [&] {
            if (endsInBaseMode)
                BaseModeEnd();
            else
                Token('%');
        };
        Token('*');
        end();
        Expect(++m_depth <= kMaxBlockDepth);
        while (true)
        {
            SkipNewlines();
            if (Starts(close))
            {
                const std::size_t mark = m_pos;
                m_pos += close.size();
                if (NextIs('*'))
                {
                    ++m_pos;
                    end();
                    break;
                }
                m_pos = mark;
            }
            ReadCommand(nullptr);
        }
        --m_depth;
    }

    // AB DCODE ASTERISK END com* AB ASTERISK END.
    void ReadBlock()
    {
        m_pos += 3;
        CommandDCode();
        ReadNestedCommands("%AB", true);
    }

    // sr_open com* sr_close.
    void ReadStepAndRepeat()
    {
        m_pos += 3;
        for (char letter : {'X', 'Y', 'I', 'J'})
        {
            Token(letter);
            Decimal(true);
        }
        ReadNestedCommands("%SR", false);
    }

    // TF, TA, TO or TD, an attribute name and its fields.
    void ReadAttribute()
    {
        const char command = Peek(2);
        m_pos += 3;
        SkipNewlines();
        AttributeKind kind = AttributeKind::None;
        if (Peek() == '.')
        {
            std::size_t longest = 0;
            for (const Builtin& builtin : kBuiltins)
                if (Starts(builtin.name) && builtin.name.size() > longest)
                {
                    longest = builtin.name.size();
                    kind = builtin.kind;
                }
            Expect(longest > 0);
            m_pos += longest;
        }
        else if (IsAlpha(Peek()) || Peek() == '_' || Peek() == '$')
        {
            kind = AttributeKind::User;
            ++m_pos;
            while (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '_' || Peek() == '.')
                ++m_pos;
        }
        switch (command)
        {
        case 'F':
            Expect(kind == AttributeKind::File || kind == AttributeKind::User);
            break;
        case 'A':
            Expect(kind == AttributeKind::Aperture || kind == AttributeKind::User);
            break;
        case 'O':
            Expect(kind == AttributeKind::Object || kind == AttributeKind::User);
            break;
        default: // TD: any name or none, and no fields
            break;
        }
        while (command != 'D' && NextIs(','))
        {
            ++m_pos;
            SkipNewlines();
            const std::size_t start = m_pos;
            while (!AtEnd() && Peek() != '\n' && Peek() != '\r' && Peek() != '%' && Peek() != '*' && Peek() != ',')
                ++m_pos;
            Expect(m_pos > start);
        }
        Token('*');
        BaseModeEnd();
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    GerberProcessState* m_state = nullptr;
    int m_depth = 0;
    int m_nesting = 0;
};

} // namespace

bool GerberScanner::Accepts(std::string_view text)
{
    // Bytes beyond 7-bit ASCII pass the scanner only inside comments and
    // attribute values, as the lexer takes any character there; anywhere
    // else they fail the scanner's checks, which compare ASCII only.
    if (FindInvalidUtf8(text) != std::string_view::npos)
        return false;
    try
    {
        Scanner(text, nullptr).ReadLayer();
    }
    catch (const NotPlain&)
    {
        return false;
    }
    return true;
}

GerberScanner::Statement GerberScanner::ReadStatement(GerberProcessState* state, std::string_view text,
                                                     std::size_t pos)
{
    Scanner scanner(text, state);
    try
    {
        const bool last = scanner.ReadStatementAt(pos);
        return {true, last, scanner.Position()};
    }
    catch (const NotPlain&)
    {
        return {};
    }
}

bool GerberScanner::Read(GerberProcessState& state, std::string_view text)
{
    if (!Accepts(text))
        return false;
    LogInfo("Processing Gerber file...\n");
    Scanner(text, &state).ReadLayer();
    return true;
}

} // namespace qel::gerber_impl
