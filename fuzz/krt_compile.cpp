// LIBS: rvl_krt
// Compiles arbitrary text as a command template: it may throw (unknown
// functions, argument counts, bad UTF-8, nesting), but must neither crash
// nor emit an instruction that names a string outside the pool.
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTCompiler.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Syntax errors are logged and reported on std::cerr; neither is what
    // we look at, and the fuzzer's own reports use C stdio.
    qel::StopLogging();
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::KRTByteCode code;
    try
    {
        qel::KRTCompiler::Compile(code, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    catch (const std::exception&)
    {
    }
    if (code.index.size() != code.strings.size())
        __builtin_trap();
    for (const qel::KRTByteCodeInstruction& instruction : code.instructions)
    {
        std::uint64_t position = 0;
        switch (instruction.opcode)
        {
        case qel::KRTOpcode::EmitString:
            position = instruction.string.position;
            break;
        case qel::KRTOpcode::LoadString:
        case qel::KRTOpcode::LoadVariable:
        case qel::KRTOpcode::StoreVariable:
            position = instruction.registers.position;
            break;
        case qel::KRTOpcode::Invalid:
        case qel::KRTOpcode::LoadNil:
        case qel::KRTOpcode::Nop:
            __builtin_trap(); // never emitted
        default:
            continue;
        }
        if (position >= code.strings.size())
            __builtin_trap();
    }
    return 0;
}
