#pragma once

#include <cstdint>
#include <string_view>

namespace qel {

// Functions a template may call; the numbers are part of the byte code.
enum class KRTBuiltin : std::uint16_t
{
    typeof = 1,
    read_output = 2,
};

struct KRTBuiltinSignature
{
    KRTBuiltin builtin;
    std::int32_t minArgs;
    std::int32_t maxArgs;
};

// The built-in function of that name, or null. The table is built once, on
// the first call from any thread.
const KRTBuiltinSignature* FindKRTBuiltin(std::string_view name);

} // namespace qel
