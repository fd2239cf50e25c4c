#pragma once

#include "RVL/KRT/KRTByteCode.h"

#include <string_view>

namespace qel {

// Turns the text of one template ("SWE:TIME {SweepTimeMS} MS") into byte
// code. Syntax errors are logged and compilation goes on with what the
// parser's recovery left; a call of an unknown function, a wrong argument
// count, text that is not UTF-8 and a template nested deeper than
// kMaxNesting throw Error. Stateless: any number of threads may compile at
// once.
class KRTCompiler
{
public:
    // Deepest nesting of parentheses and prefix operators in one block. Far
    // above any real command template, far below what would exhaust the
    // parser's stack or the 16-bit register numbers.
    static constexpr int kMaxNesting = 256;

    // Appends the compiled text to byteCode and returns it. Instructions
    // appended before an exception stay.
    static KRTByteCode& Compile(KRTByteCode& byteCode, std::string_view text);
    static KRTByteCode CompileToByteCode(std::string_view text);
};

} // namespace qel
