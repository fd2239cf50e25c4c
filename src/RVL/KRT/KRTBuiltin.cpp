/*
 * Maps a built-in function's name to its number and allowed argument counts, which the compiler
 * checks before it emits a call instruction.
 */
#include "RVL/KRT/KRTBuiltin.h"

#include <string>
#include <unordered_map>

namespace qel {

const KRTBuiltinSignature* FindKRTBuiltin(std::string_view name)
{
    static const std::unordered_map<std::string, KRTBuiltinSignature> table = {
        {"typeof", {KRTBuiltin::typeof, 1, 1}},
        {"read_output", {KRTBuiltin::read_output, 0, 1}},
    };
    const auto found = table.find(std::string(name));
    return found == table.end() ? nullptr : &found->second;
}

} // namespace qel
