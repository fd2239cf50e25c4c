/*
 * Builds single instructions for the compiler and pools the strings they refer to. Each factory
 * starts from Plain, whose instruction has all operand bytes zeroed, and then fills in just the
 * operand layout it is named for. String operands are pool positions, so the compiler calls
 * AddString first and passes the number it returns to String or Position.
 */
#include "RVL/KRT/KRTByteCode.h"

namespace qel {

KRTByteCodeInstruction KRTByteCodeInstruction::Plain(KRTOpcode opcode) noexcept
{
    KRTByteCodeInstruction instruction;
    instruction.opcode = opcode;
    return instruction;
}

KRTByteCodeInstruction KRTByteCodeInstruction::String(KRTOpcode opcode, std::uint64_t position) noexcept
{
    KRTByteCodeInstruction instruction = Plain(opcode);
    instruction.string.position = position;
    return instruction;
}

// For Output the compiler gives only destination, which then names the register holding the value
// to emit; a and b stay 0.
KRTByteCodeInstruction KRTByteCodeInstruction::Registers(KRTOpcode opcode, std::uint16_t destination,
                                                         std::uint16_t a, std::uint16_t b) noexcept
{
    KRTByteCodeInstruction instruction = Plain(opcode);
    instruction.registers.destination = destination;
    instruction.registers.sources.a = a;
    instruction.registers.sources.b = b;
    return instruction;
}

KRTByteCodeInstruction KRTByteCodeInstruction::Integer(KRTOpcode opcode, std::uint16_t destination,
                                                       std::int64_t value) noexcept
{
    KRTByteCodeInstruction instruction = Plain(opcode);
    instruction.registers.destination = destination;
    instruction.registers.integer = value;
    return instruction;
}

KRTByteCodeInstruction KRTByteCodeInstruction::Number(KRTOpcode opcode, std::uint16_t destination,
                                                      double value) noexcept
{
    KRTByteCodeInstruction instruction = Plain(opcode);
    instruction.registers.destination = destination;
    instruction.registers.number = value;
    return instruction;
}

KRTByteCodeInstruction KRTByteCodeInstruction::Position(KRTOpcode opcode, std::uint16_t destination,
                                                        std::uint64_t position) noexcept
{
    KRTByteCodeInstruction instruction = Plain(opcode);
    instruction.registers.destination = destination;
    instruction.registers.position = position;
    return instruction;
}

// The compiler passes the same register as destination and first, so the result takes the place of
// the first argument. With a count of 0, first names no argument.
KRTByteCodeInstruction KRTByteCodeInstruction::Call(std::uint16_t destination, KRTBuiltin builtin,
                                                    std::uint16_t first, std::uint16_t count) noexcept
{
    KRTByteCodeInstruction instruction = Plain(KRTOpcode::CallBuiltin);
    instruction.call.destination = destination;
    instruction.call.builtin = builtin;
    instruction.call.first = first;
    instruction.call.count = count;
    return instruction;
}

std::uint64_t KRTByteCode::AddString(std::string_view bytes)
{
    if (const auto found = index.find(bytes); found != index.end())
        return found->second;
    // The size before the append is the new position: the first string gets 0, the second 1.
    const std::uint64_t position = strings.size();
    strings.emplace_back(bytes);
    try
    {
        // The key must view the pooled copy, since the caller's bytes may be gone by the next
        // lookup.
        index.emplace(strings.back().View(), position);
    }
    catch (...)
    {
        strings.pop_back(); // keep pool and index in step
        throw;
    }
    return position;
}

} // namespace qel
