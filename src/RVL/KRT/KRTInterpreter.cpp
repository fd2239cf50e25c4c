/*
 * Runs KRT scripts: the text is compiled to byte code, whose instructions are then carried out one
 * after another on a growing file of registers. Operators read registers and write one back, while
 * variables are reached by names held in the byte code's string table. Output collects in m_line
 * and reaches m_output when the line ends, unless a value without text was output and the line is
 * dropped. Execute resets neither registers, variables nor output, so they carry over from one run
 * to the next.
 */
#include "RVL/KRT/KRTInterpreter.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTCompiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qel {

namespace {

constexpr std::size_t I = KRTValue::kInteger;
constexpr std::size_t F = KRTValue::kFloat;
constexpr std::size_t Fr = KRTValue::kFrequency;
constexpr std::size_t S = KRTValue::kString;

// Since this never returns, the operators below can end with it in place of a return statement.
[[noreturn]] void Refuse(std::string_view operation, const KRTValue& a, const KRTValue& b)
{
    throw Error(fmt::format("Script Error: Cannot perform {} on '{}' and '{}'", operation,
                            KRTValueTypeName(a.index()), KRTValueTypeName(b.index())));
}

// Integer arithmetic wraps around in two's complement; signed overflow
// would be undefined, so it is done on the unsigned bit patterns.
std::int64_t Wrap(std::uint64_t bits)
{
    return static_cast<std::int64_t>(bits);
}
std::uint64_t Bits(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

// Either operand is an Integer or a Float and neither is anything else.
bool Numeric(const KRTValue& a, const KRTValue& b)
{
    return (a.index() == I || a.index() == F) && (b.index() == I || b.index() == F);
}
// The value must be an Integer or a Float, which callers check first. Integers beyond 2^53 may be
// rounded here, which is why the operators handle two Integers separately where the result stays
// an Integer.
double AsDouble(const KRTValue& value)
{
    return value.index() == I ? static_cast<double>(value.Integer()) : value.Float();
}

// Two Integers stay an Integer, while a mix becomes a Float: 1 + 0.5 gives 1.5. A Frequency adds
// only to another Frequency, and two strings are joined.
KRTValue Add(const KRTValue& a, const KRTValue& b)
{
    if (a.index() == I && b.index() == I)
        return Wrap(Bits(a.Integer()) + Bits(b.Integer()));
    if (Numeric(a, b))
        return AsDouble(a) + AsDouble(b);
    if (a.index() == Fr && b.index() == Fr)
        return Frequency{a.Frequency().hertz + b.Frequency().hertz};
    if (a.index() == S && b.index() == S)
        return a.String().Concat(b.String());
    Refuse("add", a, b);
}

KRTValue Subtract(const KRTValue& a, const KRTValue& b)
{
    if (a.index() == I && b.index() == I)
        return Wrap(Bits(a.Integer()) - Bits(b.Integer()));
    if (Numeric(a, b))
        return AsDouble(a) - AsDouble(b);
    if (a.index() == Fr && b.index() == Fr)
        return Frequency{a.Frequency().hertz - b.Frequency().hertz};
    Refuse("subtract", a, b);
}

KRTValue Multiply(const KRTValue& a, const KRTValue& b)
{
    if (a.index() == I && b.index() == I)
        return Wrap(Bits(a.Integer()) * Bits(b.Integer()));
    if (Numeric(a, b))
        return AsDouble(a) * AsDouble(b);
    if (a.index() == Fr && b.index() == Fr)
        throw Error(fmt::format("Script Error: Cannot perform multiply on '{}' and '{}'. Frequency values can only "
                                "be multiplied by unitless values.",
                                KRTValueTypeName(a.index()), KRTValueTypeName(b.index())));
    // A plain number scales a Frequency from either side: 2 times 1000000 Hz is 2000000 Hz.
    if (a.index() == Fr && (b.index() == I || b.index() == F))
        return Frequency{a.Frequency().hertz * AsDouble(b)};
    if (b.index() == Fr && (a.index() == I || a.index() == F))
        return Frequency{AsDouble(a) * b.Frequency().hertz};
    Refuse("multiply", a, b);
}

// Two Integers are divided as doubles too, so 7 / 2 gives the Float 3.5, and a zero divisor throws
// nothing here. A Frequency over a number stays a Frequency, but over another Frequency it gives a
// unitless Float: 3 GHz / 1 GHz is 3.
KRTValue Divide(const KRTValue& a, const KRTValue& b)
{
    if (Numeric(a, b))
        return AsDouble(a) / AsDouble(b);
    if (a.index() == Fr && (b.index() == I || b.index() == F))
        return Frequency{a.Frequency().hertz / AsDouble(b)};
    if (a.index() == Fr && b.index() == Fr)
        return a.Frequency().hertz / b.Frequency().hertz;
    Refuse("divide", a, b);
}

// The quotient is cut toward zero, so -7 by 2 gives -3. Both operands must be Integers, and unlike
// Divide a zero divisor is an error, since integer division by zero is undefined in C++.
KRTValue IntegerDivide(const KRTValue& a, const KRTValue& b)
{
    if (a.index() != I || b.index() != I)
        Refuse("integer divide", a, b);
    const std::int64_t divisor = b.Integer();
    if (divisor == 0)
        throw Error("Script Error: integer divide by zero");
    // The one quotient that does not fit wraps to the dividend, as negating
    // the smallest integer does.
    if (divisor == -1)
        return Wrap(0 - Bits(a.Integer()));
    return a.Integer() / divisor;
}

KRTValue Bitwise(KRTOpcode opcode, const KRTValue& a, const KRTValue& b)
{
    Assert(a.index() == I && b.index() == I, "Cannot perform bit operations on non-Integer types");
    switch (opcode)
    {
    case KRTOpcode::Band:
        return a.Integer() & b.Integer();
    case KRTOpcode::Bor:
        return a.Integer() | b.Integer();
    // This is Bxor, as Binary passes no opcode here but the three bitwise ones.
    default:
        return a.Integer() ^ b.Integer();
    }
}

// This is not marked noreturn although Refuse throws, so the callers end with a return that is
// never reached.
void RefuseComparison(const KRTValue& a, const KRTValue& b)
{
    Refuse("numerical comparison", a, b);
}

// Integers are compared exactly and a mix as doubles, so 2 < 2.5 holds. Frequencies compare only
// with each other, and the remaining pairs, two strings included, throw.
bool IsLess(const KRTValue& a, const KRTValue& b)
{
    if (a.index() == I && b.index() == I)
        return a.Integer() < b.Integer();
    if (Numeric(a, b))
        return AsDouble(a) < AsDouble(b);
    if (a.index() == Fr && b.index() == Fr)
        return a.Frequency().hertz < b.Frequency().hertz;
    RefuseComparison(a, b);
    return false;
}

bool IsLessOrEqual(const KRTValue& a, const KRTValue& b)
{
    if (a.index() == I && b.index() == I)
        return a.Integer() <= b.Integer();
    if (Numeric(a, b))
        return AsDouble(a) <= AsDouble(b);
    if (a.index() == Fr && b.index() == Fr)
        return a.Frequency().hertz <= b.Frequency().hertz;
    RefuseComparison(a, b);
    return false;
}

// Scripts have no truth type of their own here: a yes or no result is the Integer 1 or 0.
KRTValue Truth(bool value)
{
    return std::int64_t{value ? 1 : 0};
}

} // namespace

// Compilation finishes before the first instruction runs, so text that makes the compiler throw
// changes no variable and gives no output.
void KRTInterpreter::Run(std::string_view text)
{
    const KRTByteCode byteCode = KRTCompiler::CompileToByteCode(text);
    Execute(byteCode);
}

void KRTInterpreter::Execute(const KRTByteCode& byteCode)
{
    // The destructor clears m_byteCode on a throw as well as on a normal end. The byte code
    // belongs to the caller and may be gone afterwards, so the pointer must not outlast this call.
    struct Running
    {
        const KRTByteCode*& current;
        ~Running() { current = nullptr; }
    } running{m_byteCode};
    m_byteCode = &byteCode;
    for (const KRTByteCodeInstruction& instruction : byteCode.instructions)
        Interpret(instruction);
}

// Hands over the finished lines and leaves m_output empty for the next run. Text of a line not yet
// ended stays behind in m_line.
std::string KRTInterpreter::TakeOutput()
{
    std::string output;
    output.swap(m_output);
    return output;
}

void KRTInterpreter::SetVariable(std::string_view name, KRTValue value)
{
    const auto found = m_variables.find(name);
    if (found != m_variables.end())
        found->second = std::move(value);
    else
        m_variables.emplace(std::string(name), std::move(value));
}

// An unknown name is no error and gives a default-constructed value. A variable that is present
// but Empty throws.
KRTValue KRTInterpreter::GetVariable(std::string_view name) const
{
    const auto found = m_variables.find(name);
    if (found == m_variables.end())
        return {};
    if (found->second.index() == KRTValue::kEmpty)
        throw Error("A fatal error occurred when trying to obtain a setting value.");
    return found->second;
}

// Asking for a register beyond the end grows the file: number 5 in a file of 3 makes it 6 long.
// Growth can move the registers, so a reference from an earlier call must not be used after a
// later one that may grow it.
KRTValue& KRTInterpreter::GetRegister(std::uint16_t number)
{
    if (number >= m_registers.size())
        m_registers.resize(std::size_t{number} + 1);
    return m_registers[number];
}

// The value is taken by copy, so a caller may pass the contents of a register even though storing
// may move the file. Nil for a register beyond the end is not stored, which avoids growing the
// file for nothing.
void KRTInterpreter::SetRegister(std::uint16_t number, KRTValue value)
{
    if (number >= m_registers.size() && KRTValueIsNil(value))
        return;
    GetRegister(number) = std::move(value);
}

// Used where a value comes from a variable or is passed on by And and Or; an Empty one is stopped
// here before it reaches a register.
void KRTInterpreter::SetStackValue(std::uint16_t number, KRTValue value)
{
    if (value.index() == KRTValue::kEmpty)
        throw Error("A fatal error occurred when trying to set a stack value");
    SetRegister(number, std::move(value));
}

// Works only while Execute runs, because m_byteCode is null at other times. The reference points
// into the byte code, so growing the register file does not disturb it.
const KRTString& KRTInterpreter::GetDataString(std::uint64_t position) const
{
    if (!m_byteCode || position >= m_byteCode->strings.size())
        throw Error("Encountered unexpected string index");
    return m_byteCode->strings[position];
}

void KRTInterpreter::Output(const KRTValue& value)
{
    switch (value.index())
    {
    case KRTValue::kInteger:
        fmt::format_to(std::back_inserter(m_line), "{}", value.Integer());
        break;
    // This format keeps six significant digits, so 1234567.0 comes out as 1.23457e+06.
    case KRTValue::kFloat:
        fmt::format_to(std::back_inserter(m_line), "{:g}", value.Float());
        break;
    case KRTValue::kAmplitude:
        fmt::format_to(std::back_inserter(m_line), "{:g}", static_cast<double>(value.Amplitude()));
        break;
    // Written as whole hertz without an exponent: 1.5 GHz comes out as 1500000000.
    case KRTValue::kFrequency:
        fmt::format_to(std::back_inserter(m_line), "{:.0f}", value.Frequency().hertz);
        break;
    case KRTValue::kString:
        m_line.append(value.String().View());
        break;
    case KRTValue::kNil:
    case KRTValue::kAutomatic:
    case KRTValue::kUnset:
        // These values have no text. The flag stays set until EndLine and discards the entire
        // line, including what was added before and what is added after.
        m_drop = true;
        break;
    default:
        throw Error(fmt::format("Failed to output unrecognized type: {}", KRTValueTypeName(value.index())));
    }
}

// The result is built in a local and stored last, so the destination may be the same register as
// an operand.
void KRTInterpreter::Binary(const KRTByteCodeInstruction& instruction)
{
    const KRTRegisterOperands& r = instruction.registers;
    // Grow the file for both operands first: growing it for the second
    // would move the first.
    GetRegister(std::max(r.sources.a, r.sources.b));
    const KRTValue& a = m_registers[r.sources.a];
    const KRTValue& b = m_registers[r.sources.b];
    KRTValue result;
    switch (instruction.opcode)
    {
    case KRTOpcode::Band:
    case KRTOpcode::Bor:
    case KRTOpcode::Bxor:
        result = Bitwise(instruction.opcode, a, b);
        break;
    case KRTOpcode::Add:
        result = Add(a, b);
        break;
    case KRTOpcode::Sub:
        result = Subtract(a, b);
        break;
    case KRTOpcode::Mul:
        result = Multiply(a, b);
        break;
    case KRTOpcode::Div:
        result = Divide(a, b);
        break;
    case KRTOpcode::IDiv:
        result = IntegerDivide(a, b);
        break;
    case KRTOpcode::Eq:
        result = Truth(a == b);
        break;
    case KRTOpcode::Neq:
        result = Truth(!(a == b));
        break;
    // Gt and Gte are the negated opposite comparison: 3 > 2 is worked out as not 3 <= 2. Operands
    // that cannot be compared therefore throw in the same way for all four.
    case KRTOpcode::Gt:
        result = Truth(!IsLessOrEqual(a, b));
        break;
    case KRTOpcode::Lt:
        result = Truth(IsLess(a, b));
        break;
    case KRTOpcode::Gte:
        result = Truth(!IsLess(a, b));
        break;
    case KRTOpcode::Lte:
        result = Truth(IsLessOrEqual(a, b));
        break;
    // And and Or give back one of their operands unchanged, not 1 or 0: And gives a if a is false
    // and otherwise b, Or the reverse. Both operands are already in registers, so nothing is
    // skipped.
    case KRTOpcode::And:
        SetStackValue(r.destination, KRTValueIsTrue(a) ? b : a);
        return;
    case KRTOpcode::Or:
        SetStackValue(r.destination, KRTValueIsTrue(a) ? a : b);
        return;
    // Gives 1 when exactly one operand counts as true.
    default: // Xor
        result = Truth(KRTValueIsTrue(a) != KRTValueIsTrue(b));
        break;
    }
    SetRegister(r.destination, std::move(result));
}

void KRTInterpreter::CallBuiltin(const KRTCallOperands& call)
{
    switch (call.builtin)
    {
    case KRTBuiltin::typeof:
    {
        // Only the type index is kept, not a reference, so the destination may be the register
        // being asked about or lie beyond the end of the file.
        const std::size_t tag = GetRegister(call.first).index();
        SetRegister(call.destination, KRTValue(KRTValueTypeName(tag)));
        break;
    }
    case KRTBuiltin::read_output:
        throw Error("function read_output is not supported");
    default:
        Assert(false, "Tried to call unknown built-in function");
    }
}

// Carries out one instruction. Registers that are read but were never written are created on the
// way by GetRegister instead of being refused.
void KRTInterpreter::Interpret(const KRTByteCodeInstruction& instruction)
{
    const KRTRegisterOperands& r = instruction.registers;
    switch (instruction.opcode)
    {
    case KRTOpcode::Invalid:
        throw Error("Encountered malformed instruction 00");
    case KRTOpcode::Output:
        // Here, as in StoreVariable, the destination field names the register that is read.
        Output(GetRegister(r.destination));
        break;
    case KRTOpcode::EmitString:
        m_line.append(GetDataString(instruction.string.position).View());
        break;
    case KRTOpcode::EndLine:
        m_line.push_back('\n');
        // A dropped line leaves nothing behind, not even its line end. Clearing the flag below
        // limits the drop to this one line.
        if (!m_drop)
            m_output.append(m_line);
        m_line.clear();
        m_drop = false;
        break;
    case KRTOpcode::LoadInteger:
        SetRegister(r.destination, r.integer);
        break;
    case KRTOpcode::LoadFloat:
        SetRegister(r.destination, r.number);
        break;
    case KRTOpcode::LoadString:
        SetRegister(r.destination, GetDataString(r.position));
        break;
    case KRTOpcode::LoadNil:
        // A register beyond the end is left alone, by the same rule as in SetRegister.
        if (r.destination < m_registers.size())
            m_registers[r.destination] = Nil{};
        break;
    case KRTOpcode::LoadFrequency:
        SetRegister(r.destination, Frequency{r.number});
        break;
    case KRTOpcode::LoadVariable:
        SetStackValue(r.destination, GetVariable(GetDataString(r.position).View()));
        break;
    case KRTOpcode::StoreVariable:
    {
        const KRTString& name = GetDataString(r.position);
        // The variable gets its own copy, so later writes to the register do not change it.
        SetVariable(name.View(), GetRegister(r.destination));
        break;
    }
    case KRTOpcode::Band:
    case KRTOpcode::Bor:
    case KRTOpcode::Bxor:
    case KRTOpcode::Add:
    case KRTOpcode::Sub:
    case KRTOpcode::Mul:
    case KRTOpcode::Div:
    case KRTOpcode::IDiv:
    case KRTOpcode::Eq:
    case KRTOpcode::Neq:
    case KRTOpcode::Gt:
    case KRTOpcode::Lt:
    case KRTOpcode::Gte:
    case KRTOpcode::Lte:
    case KRTOpcode::And:
    case KRTOpcode::Or:
    case KRTOpcode::Xor:
        Binary(instruction);
        break;
    case KRTOpcode::Not:
        SetRegister(r.destination, Truth(!KRTValueIsTrue(GetRegister(r.sources.a))));
        break;
    case KRTOpcode::Neg:
    {
        // The reference may dangle once SetRegister grows the file, so the negated value is
        // computed before that call and the reference is not used after it. Negating the smallest
        // Integer wraps back to itself. A Frequency cannot be negated.
        const KRTValue& a = GetRegister(r.sources.a);
        if (a.index() == I)
            SetRegister(r.destination, Wrap(0 - Bits(a.Integer())));
        else if (a.index() == F)
            SetRegister(r.destination, -a.Float());
        else
            throw Error(
                fmt::format("Script Error: Cannot perform negate on '{}'", KRTValueTypeName(a.index())));
        break;
    }
    case KRTOpcode::CallBuiltin:
        CallBuiltin(instruction.call);
        break;
    case KRTOpcode::Nop:
        break;
    default:
        throw Error(fmt::format("Unexpected instruction code ({})", static_cast<std::uint16_t>(instruction.opcode)));
    }
}

} // namespace qel
