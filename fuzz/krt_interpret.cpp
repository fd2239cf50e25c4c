// LIBS: rvl_krt
// Runs arbitrary text as a command template against variables of every
// kind, twice on one interpreter so that a failed run's leftovers meet the
// next one. Errors are expected; crashes, undefined arithmetic and lines
// without their line feed are not.
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qel::StopLogging();
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qel::KRTInterpreter interpreter;
    interpreter.SetVariable("i", std::numeric_limits<std::int64_t>::min());
    interpreter.SetVariable("j", std::int64_t{-1});
    interpreter.SetVariable("f", 0.5);
    interpreter.SetVariable("a", qel::DecibelMilliwatts{-10.0f});
    interpreter.SetVariable("fr", qel::Frequency{1.5e9});
    interpreter.SetVariable("s", "text");
    interpreter.SetVariable("au", qel::KRTFeatureAuto{});
    interpreter.SetVariable("un", qel::KRTFeatureUnset{});
    for (int run = 0; run < 2; ++run)
    {
        try
        {
            interpreter.Run(text);
        }
        catch (const std::exception&)
        {
        }
    }
    const std::string output = interpreter.TakeOutput();
    if (!output.empty() && output.back() != '\n')
        __builtin_trap();
    if (!interpreter.TakeOutput().empty())
        __builtin_trap();
    return 0;
}
