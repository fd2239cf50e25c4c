#pragma once

#include <cstdint>

namespace qel {

// Instruction codes of compiled templates. The numbers are the byte-code
// format shared with the interpreter: append, never renumber.
enum class KRTOpcode : std::uint16_t
{
    Invalid = 0,
    Output = 1,
    EmitString = 2,
    EndLine = 3,
    LoadInteger = 4,
    LoadFloat = 5,
    LoadString = 6,
    LoadNil = 7,
    LoadFrequency = 8,
    LoadVariable = 9,
    StoreVariable = 10,
    Band = 11,
    Bor = 12,
    Bxor = 13,
    Add = 14,
    Sub = 15,
    Mul = 16,
    Div = 17,
    IDiv = 18,
    Eq = 19,
    Neq = 20,
    Gt = 21,
    Lt = 22,
    Gte = 23,
    Lte = 24,
    And = 25,
    Or = 26,
    Xor = 27,
    Not = 28,
    Neg = 29,
    CallBuiltin = 30,
    Nop = 31,
};

} // namespace qel
