#include "RVL/KRT/KRTCompiler.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/ANTLR/S1Listener.h"

#include <S1Lexer.h>
#include <S1Parser.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel {

namespace {

// The parser runtime would refuse such text with an exception of its own
// whose text depends on how the runtime was built; checking first gives the
// caller our Error with one fixed message.
bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0)
            length = 2, codePoint = lead & 0x1F, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, codePoint = lead & 0x0F, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, codePoint = lead & 0x07, smallest = 0x10000;
        else
            return false;
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The parser descends once per parenthesis and prefix operator (and a few
// times more for the operators between), and the compiler gives each level
// of parentheses a register of its own. A template nested far deeper than
// any command needs would exhaust the stack or wrap the 16-bit register
// numbers into wrong command text, so it is refused before parsing. Counts
// parentheses still open plus prefix operators waiting for their operand;
// only a closing brace back in literal text ends an expression for sure.
void CheckNesting(const std::vector<antlr4::Token*>& tokens)
{
    int blocks = 0;
    std::vector<int> waiting{0}; // operators waiting for an operand, per open parenthesis
    int depth = 0;               // open parentheses plus every waiting operator
    for (const antlr4::Token* token : tokens)
    {
        switch (token->getType())
        {
        case S1Lexer::BEGIN_EVAL:
        case S1Lexer::BEGIN_EVAL_2:
            ++blocks;
            break;
        case S1Lexer::END_EVAL:
            if (--blocks <= 0)
            {
                blocks = 0;
                waiting.assign(1, 0);
                depth = 0;
            }
            break;
        case S1Lexer::OPEN_PAREN:
            waiting.push_back(0);
            ++depth;
            break;
        case S1Lexer::CLOSE_PAREN:
            if (waiting.size() > 1)
            {
                depth -= waiting.back() + 1;
                waiting.pop_back();
            }
            depth -= waiting.back(); // the parenthesis was the operand
            waiting.back() = 0;
            break;
        case S1Lexer::SUB:
        case S1Lexer::NOT:
            ++waiting.back();
            ++depth;
            break;
        case S1Lexer::ID:
        case S1Lexer::INT:
        case S1Lexer::FLOAT:
        case S1Lexer::STRING:
            depth -= waiting.back();
            waiting.back() = 0;
            break;
        default:
            break;
        }
        if (depth > KRTCompiler::kMaxNesting)
            throw Error(fmt::format("Template nests expressions more than {} levels deep", KRTCompiler::kMaxNesting));
    }
}

// Literal text and string literals both use a backslash to let the next
// character through unchanged; the backslash itself is dropped, also in
// literal text, where it only ever serves to pass '@', braces or control
// characters. A backslash with nothing after it stays as it is.
std::string Unescape(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        result += text[i];
    }
    return result;
}

std::int64_t ReadInteger(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw Error(fmt::format("Integer {} does not fit in 64 bits", text));
    return value;
}

double ReadNumber(const std::string& text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw Error(fmt::format("Number {} is out of range", text));
    return value;
}

KRTOpcode BinaryOpcode(std::size_t token)
{
    switch (token)
    {
    case S1Lexer::BAND: return KRTOpcode::Band;
    case S1Lexer::BOR: return KRTOpcode::Bor;
    case S1Lexer::BXOR: return KRTOpcode::Bxor;
    case S1Lexer::ADD: return KRTOpcode::Add;
    case S1Lexer::SUB: return KRTOpcode::Sub;
    case S1Lexer::MUL: return KRTOpcode::Mul;
    case S1Lexer::DIV: return KRTOpcode::Div;
    case S1Lexer::IDIV: return KRTOpcode::IDiv;
    case S1Lexer::EQ: return KRTOpcode::Eq;
    case S1Lexer::NEQ: return KRTOpcode::Neq;
    case S1Lexer::GT: return KRTOpcode::Gt;
    case S1Lexer::LT: return KRTOpcode::Lt;
    case S1Lexer::GTE: return KRTOpcode::Gte;
    case S1Lexer::LTE: return KRTOpcode::Lte;
    case S1Lexer::AND: return KRTOpcode::And;
    case S1Lexer::OR: return KRTOpcode::Or;
    case S1Lexer::XOR: return KRTOpcode::Xor;
    default: return KRTOpcode::Invalid;
    }
}

double UnitFactor(std::size_t token)
{
    switch (token)
    {
    case S1Lexer::KW_KHZ: return 1e3;
    case S1Lexer::KW_MHZ: return 1e6;
    case S1Lexer::KW_GHZ: return 1e9;
    default: return 1.0;
    }
}

// One walk over one parse tree.
class TreeCompiler
{
public:
    explicit TreeCompiler(KRTByteCode& byteCode) : m_code(byteCode) {}

    void CompileProgram(S1Parser::ProgContext* program)
    {
        m_emitted = false;
        m_register = 0;
        for (S1Parser::StatementContext* statement : program->statement())
            CompileStatement(statement);
        if (m_emitted)
            Emit(KRTByteCodeInstruction::Plain(KRTOpcode::EndLine));
    }

private:
    void CompileStatement(S1Parser::StatementContext* statement)
    {
        if (antlr4::tree::TerminalNode* text = statement->TEXT())
        {
            m_emitted = true;
            const std::uint64_t position = m_code.AddString(Unescape(text->getText()));
            Emit(KRTByteCodeInstruction::String(KRTOpcode::EmitString, position));
        }
        else if (auto* output = dynamic_cast<S1Parser::OutputContext*>(statement->eval()))
        {
            if (S1Parser::ExprContext* expr = output->expr())
            {
                CompileExpression(expr);
                m_emitted = true;
                Emit(KRTByteCodeInstruction::Registers(KRTOpcode::Output, Register(m_register)));
            }
        }
        else if (auto* assignment = dynamic_cast<S1Parser::AssignmentContext*>(statement->eval()))
        {
            const antlr4::Token* id = Real(assignment->ID());
            if (!id)
                return;
            CompileExpression(assignment->expr());
            const std::uint64_t name = m_code.AddString(id->getText());
            Emit(KRTByteCodeInstruction::Position(KRTOpcode::StoreVariable, Register(m_register), name));
        }
    }

    // Compiles expr into the current register; the register counter is the
    // same afterwards. A chain of two-operand operations nests its tree on
    // the left, one level per operator, so the left spine is walked in a
    // loop: a long flat expression costs no stack.
    void CompileExpression(S1Parser::ExprContext* expr)
    {
        std::vector<S1Parser::BinContext*> spine;
        while (expr)
        {
            if (auto* bin = dynamic_cast<S1Parser::BinContext*>(expr))
            {
                spine.push_back(bin);
                expr = bin->expr(0);
            }
            else if (auto* paren = dynamic_cast<S1Parser::ParenContext*>(expr))
                expr = paren->expr();
            else
                break;
        }
        if (expr)
            CompileOperand(expr);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        {
            S1Parser::BinContext* bin = *it;
            const int left = m_register;
            ++m_register;
            if (S1Parser::ExprContext* right = bin->expr(1))
                CompileExpression(right);
            --m_register;
            Emit(KRTByteCodeInstruction::Registers(BinaryOpcode(bin->op->getType()), Register(left), Register(left),
                                                   Register(left + 1)));
        }
    }

    void CompileOperand(S1Parser::ExprContext* expr)
    {
        const std::uint16_t r = Register(m_register);
        if (auto* integer = dynamic_cast<S1Parser::IntContext*>(expr))
        {
            if (const antlr4::Token* token = Real(integer->INT()))
                Emit(KRTByteCodeInstruction::Integer(KRTOpcode::LoadInteger, r, ReadInteger(token->getText())));
        }
        else if (auto* number = dynamic_cast<S1Parser::FloatContext*>(expr))
        {
            if (const antlr4::Token* token = Real(number->FLOAT()))
                Emit(KRTByteCodeInstruction::Number(KRTOpcode::LoadFloat, r, ReadNumber(token->getText())));
        }
        else if (auto* frequency = dynamic_cast<S1Parser::FreqContext*>(expr))
        {
            if (!Real(frequency->value) || !Real(frequency->unit))
                return;
            const double hertz = ReadNumber(frequency->value->getText()) * UnitFactor(frequency->unit->getType());
            Emit(KRTByteCodeInstruction::Number(KRTOpcode::LoadFrequency, r, hertz));
        }
        else if (auto* string = dynamic_cast<S1Parser::StrContext*>(expr))
        {
            const antlr4::Token* token = Real(string->STRING());
            if (!token)
                return;
            // The token keeps its quotes.
            const std::string text = token->getText();
            const std::string_view inner =
                text.size() >= 2 ? std::string_view(text).substr(1, text.size() - 2) : std::string_view();
            Emit(KRTByteCodeInstruction::Position(KRTOpcode::LoadString, r, m_code.AddString(Unescape(inner))));
        }
        else if (auto* name = dynamic_cast<S1Parser::IdContext*>(expr))
        {
            if (const antlr4::Token* token = Real(name->ID()))
                Emit(KRTByteCodeInstruction::Position(KRTOpcode::LoadVariable, r, m_code.AddString(token->getText())));
        }
        else if (auto* unary = dynamic_cast<S1Parser::UnaryContext*>(expr))
        {
            CompileExpression(unary->expr());
            const KRTOpcode opcode = unary->op->getType() == S1Lexer::SUB ? KRTOpcode::Neg : KRTOpcode::Not;
            Emit(KRTByteCodeInstruction::Registers(opcode, r, r));
        }
        else if (auto* call = dynamic_cast<S1Parser::CallContext*>(expr))
            CompileCall(call);
    }

    // The token, unless error recovery conjured it ("<missing INT>") or it
    // is absent: such parts compile to nothing.
    static const antlr4::Token* Real(const antlr4::Token* token)
    {
        return token && token->getTokenIndex() != INVALID_INDEX ? token : nullptr;
    }
    static const antlr4::Token* Real(antlr4::tree::TerminalNode* node)
    {
        return node ? Real(node->getSymbol()) : nullptr;
    }

    void CompileCall(S1Parser::CallContext* call)
    {
        const antlr4::Token* id = Real(call->ID());
        if (!id)
            return;
        const std::string name = id->getText();
        const KRTBuiltinSignature* signature = FindKRTBuiltin(name);
        Assert(signature != nullptr, fmt::format("There is no function defined with the name \"{}\"", name));

        const int first = m_register;
        const std::vector<S1Parser::ExprContext*> arguments = call->expr();
        for (S1Parser::ExprContext* argument : arguments)
        {
            Register(m_register);
            CompileExpression(argument);
            ++m_register;
        }
        const auto count = static_cast<std::int64_t>(arguments.size());
        if (count < signature->minArgs || count > signature->maxArgs)
        {
            const std::int64_t expected = count < signature->minArgs ? signature->minArgs : signature->maxArgs;
            throw Error(
                fmt::format("Number of args for built-in function \"{}\": expected {}, got {}", name, expected, count));
        }
        m_register = first;
        Emit(KRTByteCodeInstruction::Call(Register(first), signature->builtin, Register(first),
                                          static_cast<std::uint16_t>(count)));
    }

    // Register numbers are 16 bits wide in the byte code; the nesting limit
    // keeps real templates far below, this keeps the rest from wrapping.
    static std::uint16_t Register(int number)
    {
        if (number > std::numeric_limits<std::uint16_t>::max())
            throw Error("Template needs more registers than the byte code can number");
        return static_cast<std::uint16_t>(number);
    }

    void Emit(const KRTByteCodeInstruction& instruction) { m_code.instructions.push_back(instruction); }

    KRTByteCode& m_code;
    bool m_emitted = false;
    int m_register = 0;
};

std::mutex& ParseMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

KRTByteCode& KRTCompiler::Compile(KRTByteCode& byteCode, std::string_view text)
{
    if (!IsValidUtf8(text))
        throw Error("UTF-8 string contains an illegal byte sequence");

    S1Listener listener; // outlives lexer and parser, which only point to it
    antlr4::ANTLRInputStream input(text.data(), text.size());
    S1Lexer lexer(&input);
    lexer.addErrorListener(&listener);
    antlr4::CommonTokenStream tokens(&lexer);
    std::optional<S1Parser> parser;
    S1Parser::ProgContext* program = nullptr;
    {
        // Lexing and parsing consult the grammar's prediction tables, which
        // every compilation in the process shares and extends. The parser
        // runtime (4.9) looks up the start state of a left-recursive rule
        // such as expr without taking the lock it inserts that state under,
        // so two threads parsing at once can corrupt the table. One lock
        // serialises lexing and parsing; the walk over the finished tree
        // below runs in parallel. The parser is built inside as well: its
        // constructor already reads the first token.
        const std::lock_guard lock(ParseMutex());
        tokens.fill();
        CheckNesting(tokens.getTokens());
        parser.emplace(&tokens);
        parser->addErrorListener(&listener);
        program = parser->prog();
    }

    TreeCompiler(byteCode).CompileProgram(program);
    return byteCode;
}

KRTByteCode KRTCompiler::CompileToByteCode(std::string_view text)
{
    KRTByteCode byteCode;
    Compile(byteCode, text);
    return byteCode;
}

} // namespace qel
