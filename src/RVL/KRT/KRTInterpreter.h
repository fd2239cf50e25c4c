#pragma once

#include "RVL/KRT/KRTByteCode.h"
#include "RVL/KRT/KRTValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// Runs command templates and collects the lines they produce. A line in
// which an output block met Nil, Automatic or Unset is dropped whole, which
// is how settings that are not to be sent vanish from the command stream.
// Variables and registers persist between runs. One thread at a time.
class KRTInterpreter
{
public:
    KRTInterpreter() = default;
    KRTInterpreter(const KRTInterpreter&) = delete;
    KRTInterpreter& operator=(const KRTInterpreter&) = delete;

    // Compiles the template and executes it. Compile and run errors are
    // thrown as Error; the text a failed run appended to the line being
    // built stays there for the next EndLine.
    void Run(std::string_view text);
    // Executes byte code compiled elsewhere, under the same rules as Run.
    void Execute(const KRTByteCode& byteCode);

    // Every finished line (each ended by a line feed) since the last call.
    std::string TakeOutput();

    void SetVariable(std::string_view name, KRTValue value);
    // Nil when there is no such variable.
    KRTValue GetVariable(std::string_view name) const;

private:
    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

    KRTValue& GetRegister(std::uint16_t number);
    void SetRegister(std::uint16_t number, KRTValue value);
    void SetStackValue(std::uint16_t number, KRTValue value);
    const KRTString& GetDataString(std::uint64_t position) const;
    void Output(const KRTValue& value);
    void Interpret(const KRTByteCodeInstruction& instruction);
    void Binary(const KRTByteCodeInstruction& instruction);
    void CallBuiltin(const KRTCallOperands& call);

    std::unordered_map<std::string, KRTValue, NameHash, std::equal_to<>> m_variables;
    std::vector<KRTValue> m_registers;
    std::string m_output;
    std::string m_line;
    const KRTByteCode* m_byteCode = nullptr;
    bool m_drop = false;
};

} // namespace qel
