#pragma once

#include "RVL/KRT/KRTBuiltin.h"
#include "RVL/KRT/KRTOpcode.h"
#include "RVL/KRT/KRTString.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// Operands of EmitString.
struct KRTStringOperand
{
    std::uint64_t position; // in the string pool
};

struct KRTRegisterPair
{
    std::uint16_t a;
    std::uint16_t b;
};

// Operands of every other instruction but CallBuiltin: a destination
// register, then two source registers or one 64-bit immediate.
struct KRTRegisterOperands
{
    std::uint16_t destination;
    union
    {
        KRTRegisterPair sources;
        std::int64_t integer;   // LoadInteger
        double number;          // LoadFloat, LoadFrequency (hertz)
        std::uint64_t position; // LoadString, LoadVariable, StoreVariable: pool position
    };
};

// Operands of CallBuiltin: the result register, the function, and the
// arguments in count consecutive registers from first.
struct KRTCallOperands
{
    std::uint16_t destination;
    KRTBuiltin builtin;
    std::uint16_t first;
    std::uint16_t count;
};

// One instruction: the opcode, then the operand layout the opcode selects.
// Operand bytes an opcode does not use are zero.
struct KRTByteCodeInstruction
{
    KRTByteCodeInstruction() noexcept : raw{} {}

    static KRTByteCodeInstruction Plain(KRTOpcode opcode) noexcept;
    static KRTByteCodeInstruction String(KRTOpcode opcode, std::uint64_t position) noexcept;
    static KRTByteCodeInstruction Registers(KRTOpcode opcode, std::uint16_t destination, std::uint16_t a = 0,
                                            std::uint16_t b = 0) noexcept;
    static KRTByteCodeInstruction Integer(KRTOpcode opcode, std::uint16_t destination, std::int64_t value) noexcept;
    static KRTByteCodeInstruction Number(KRTOpcode opcode, std::uint16_t destination, double value) noexcept;
    static KRTByteCodeInstruction Position(KRTOpcode opcode, std::uint16_t destination,
                                           std::uint64_t position) noexcept;
    static KRTByteCodeInstruction Call(std::uint16_t destination, KRTBuiltin builtin, std::uint16_t first,
                                       std::uint16_t count) noexcept;

    KRTOpcode opcode = KRTOpcode::Invalid;
    union
    {
        std::uint64_t raw[2]; // clears every operand byte
        KRTStringOperand string;
        KRTRegisterOperands registers;
        KRTCallOperands call;
    };
};

static_assert(sizeof(KRTRegisterOperands) <= sizeof(std::uint64_t[2]));

// One compiled template: instructions run first to last (there are no
// jumps) and the string constants they name by position. Equal strings
// share one pool entry whatever their use (literal text, string literals,
// variable names). Not copyable: the index views the pool's own blocks.
class KRTByteCode
{
public:
    KRTByteCode() = default;
    KRTByteCode(const KRTByteCode&) = delete;
    KRTByteCode& operator=(const KRTByteCode&) = delete;
    KRTByteCode(KRTByteCode&&) noexcept = default;
    KRTByteCode& operator=(KRTByteCode&&) noexcept = default;

    // The pool position of a string with these bytes, added when new.
    std::uint64_t AddString(std::string_view bytes);

    std::vector<KRTByteCodeInstruction> instructions;
    std::vector<KRTString> strings;
    // Views into the pooled strings' own heap blocks, which stay where they
    // are while the pool vector grows.
    std::unordered_map<std::string_view, std::uint64_t> index;
};

} // namespace qel
