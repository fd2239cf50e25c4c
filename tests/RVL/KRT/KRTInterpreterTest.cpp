/*
 * Feeds command texts to KRTInterpreter and compares the emitted lines or the error message. Run
 * compiles a text and executes it, finished lines collect inside the interpreter, and TakeOutput
 * hands them over; variables and an unfinished line carry over from one Run to the next. RunOne
 * wraps this for a single text with preset variables. The last two tests skip the compiler and
 * pass hand-built byte code to Execute.
 */
#include "RVL/KRT/KRTInterpreter.h"

#include "RVL/KRT/KRTCompiler.h"

#include "support/ErrorText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qel {
namespace {

// Has one value between two pieces of text, so a dropped line can be told from a line that merely
// lacks its value.
constexpr const char* kSweepTime = "SWE:TIME {SweepTimeMS} MS";
// Picks one of two texts: a true first operand makes "and" yield "CONT", a false one leaves the
// choice to "or", which yields "SING".
constexpr const char* kInitMode = "INIT:MODE:{ContinuousSweep and \"CONT\" or \"SING\"}";

// Uses a new interpreter for each text, so no variable or partial line carries over between cases.
// The presets supply amplitudes, the limits of a 64-bit integer and NaN by name; a name not set
// here, such as Missing, reads as Nil. An error from Run passes through to the caller.
std::string RunOne(const std::string& text)
{
    KRTInterpreter interpreter;
    interpreter.SetVariable("MinusTen", DecibelMilliwatts{-10.0f});
    interpreter.SetVariable("MinusTwenty", DecibelMilliwatts{-20.0f});
    interpreter.SetVariable("Smallest", std::numeric_limits<std::int64_t>::min());
    interpreter.SetVariable("Largest", std::numeric_limits<std::int64_t>::max());
    interpreter.SetVariable("NaN", std::nan(""));
    interpreter.Run(text);
    return interpreter.TakeOutput();
}

// A value that is absent, Nil, automatic or unset removes the text around it too, so no half
// command such as "SWE:TIME  MS" comes out. The INIT that follows must still appear, which shows
// that the drop ends with its line.
TEST(KRTInterpreter, OptionalSettingDropsItsWholeLineAndOnlyThatLine)
{
    struct Case
    {
        const char* name;
        KRTValue value;
        // False skips SetVariable altogether, which separates a variable that does not exist from
        // one that holds Nil.
        bool set;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Integer 50", 50, true, "SWE:TIME 50 MS\n"},
        {"absent", Nil{}, false, ""},
        {"Automatic", KRTFeatureAuto{}, true, ""},
        {"Unset", KRTFeatureUnset{}, true, ""},
        {"Nil", Nil{}, true, ""},
    };
    for (const Case& c : cases)
    {
        KRTInterpreter interpreter;
        if (c.set)
            interpreter.SetVariable("SweepTimeMS", c.value);
        interpreter.Run(kSweepTime);
        interpreter.Run("INIT");
        EXPECT_EQ(interpreter.TakeOutput(), std::string(c.expected) + "INIT\n") << c.name;
    }
}

// An absent variable counts as false here and does not drop the line, because the chain ends in a
// text and Nil itself is not output.
TEST(KRTInterpreter, AndOrChainChoosesBetweenTwoTexts)
{
    struct Case
    {
        const char* name;
        KRTValue value;
        bool set;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"1", 1, true, "INIT:MODE:CONT\n"},
        {"0", 0, true, "INIT:MODE:SING\n"},
        {"absent", Nil{}, false, "INIT:MODE:SING\n"},
    };
    for (const Case& c : cases)
    {
        KRTInterpreter interpreter;
        if (c.set)
            interpreter.SetVariable("ContinuousSweep", c.value);
        interpreter.Run(kInitMode);
        EXPECT_EQ(interpreter.TakeOutput(), c.expected) << c.name;
    }
}

// An assignment on its own gives no output at all, not even an empty line. The later Run reads x
// back: 2 times 1 MHz comes out as 2000000, in hertz.
TEST(KRTInterpreter, AssignmentPersistsIntoLaterRunsAndEmitsNoLine)
{
    KRTInterpreter interpreter;
    interpreter.Run("{x := 2}");
    EXPECT_EQ(interpreter.TakeOutput(), "");
    EXPECT_EQ(interpreter.GetVariable("x"), KRTValue(2));
    interpreter.Run("{x * 1 MHz}");
    EXPECT_EQ(interpreter.TakeOutput(), "2000000\n");
    // Names are case-sensitive.
    EXPECT_TRUE(KRTValueIsNil(interpreter.GetVariable("X")));
}

// Frequencies print as whole hertz, so 2.6 Hz gives 3, and floats with six significant digits, so
// 1234567.0 gives 1.23457e+06. Integer division cuts toward zero: -7 // 2 is -3. Equality also
// compares the kind, so 1 = 1.0 is 0, while an ordering such as 2 < 2.5 works across Integer and
// Float. Comparisons give 1 or 0.
TEST(KRTInterpreter, ExpressionsOutputTheirValueInItsOwnFormat)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // "and" and "or" return one of their operands, so 0 or 5 is 5, while xor gives 1 or 0 from the
    // truth of both: 1 xor 2 is 0. An empty string counts as true. A frequency divided by a
    // frequency loses its unit and becomes a Float.
    const std::vector<Case> cases = {
        {"{1 / 2}", "0.5"},
        {"{7 // 2}", "3"},
        {"{-7 // 2}", "-3"},
        {"{1.0 / 4}", "0.25"},
        {"{1 MHz / 1 kHz}", "1000"},
        {"{typeof(1 MHz / 1 kHz)}", "Float"},
        {"{3 MHz / 2}", "1500000"},
        {"{typeof(3 MHz / 2)}", "Frequency"},
        {"{2 * 3.5}", "7"},
        {"{0.1 + 0.2}", "0.3"},
        {"{2.6 Hz}", "3"},
        {"{0.4 Hz}", "0"},
        {"{1.5 MHz}", "1500000"},
        {"{2 * 1 kHz}", "2000"},
        {"{1 kHz * 0.5}", "500"},
        {"{1 MHz - 1 kHz}", "999000"},
        {"{1 = 1.0}", "0"},
        {"{1 = 1}", "1"},
        {"{1 != 1.0}", "1"},
        {"{2 < 2.5}", "1"},
        {"{2 > 2.5}", "0"},
        {"{3 >= 3}", "1"},
        {"{3 <= 2}", "0"},
        {"{1 MHz > 1 kHz}", "1"},
        {"{NOT 0}", "1"},
        {"{NOT \"\"}", "0"},
        {"{1 xor 0}", "1"},
        {"{1 xor 2}", "0"},
        {"{0 and 5}", "0"},
        {"{0 or 5}", "5"},
        {"{6 & 3}", "2"},
        {"{6 | 3}", "7"},
        {"{6 ^ 3}", "5"},
        {"{-2.5}", "-2.5"},
        {"{100.0}", "100"},
        {"{1234567.0}", "1.23457e+06"},
        {"{0.0000001}", "1e-07"},
        {"{\"ab\" + \"cd\"}", "abcd"},
        {"{MinusTen}", "-10"},
        {"{MinusTen = MinusTwenty}", "0"},
        {"{MinusTen = MinusTen}", "1"},
        {"{typeof(1 MHz)}", "Frequency"},
        {"{typeof(Missing)}", "Nil"},
        {"{typeof(MinusTen)}", "Amplitude"},
        {"{1 / 0}", "inf"},
        // Comparisons with NaN: equality never holds, and the negated
        // orderings hold.
        {"{NaN = NaN}", "0"},
        {"{NaN != NaN}", "1"},
        {"{NaN < 1}", "0"},
        {"{NaN <= 1}", "0"},
        {"{NaN > 1}", "1"},
        {"{NaN >= 1}", "1"},
        // Integer arithmetic wraps instead of overflowing.
        {"{Largest + 1}", "-9223372036854775808"},
        {"{Smallest - 1}", "9223372036854775807"},
        {"{Largest * 2}", "-2"},
        {"{-Smallest}", "-9223372036854775808"},
        {"{Smallest // -1}", "-9223372036854775808"},
        {"{Smallest // 1}", "-9223372036854775808"},
    };
    // Each case is one Run, so the expected value is followed by exactly one line end.
    for (const Case& c : cases)
        EXPECT_EQ(RunOne(c.text), std::string(c.expected) + "\n") << c.text;
}

// If the whole-hertz format stayed in force, 0.25 would print as 0. The value is checked later in
// the same line and again in the next Run.
TEST(KRTInterpreter, FrequencyFormatDoesNotLeakIntoLaterFloats)
{
    KRTInterpreter interpreter;
    interpreter.Run("{1.5 MHz} {0.25}");
    interpreter.Run("{0.25}");
    EXPECT_EQ(interpreter.TakeOutput(), "1500000 0.25\n0.25\n");
}

// The message names both kinds in the order of the operands. A plain number may scale a frequency
// but not be added to it or compared with it by order. Amplitudes can be tested for equality, yet
// neither added nor ordered. Integer division by zero is an error, whereas 1 / 0 gives inf.
TEST(KRTInterpreter, OperandsOfTheWrongKindsFailWithTheirMessage)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"{1 MHz + 1}", "Script Error: Cannot perform add on 'Frequency' and 'Integer'"},
        {"{\"a\" + 1}", "Script Error: Cannot perform add on 'String' and 'Integer'"},
        {"{MinusTen + MinusTen}", "Script Error: Cannot perform add on 'Amplitude' and 'Amplitude'"},
        {"{\"a\" - \"b\"}", "Script Error: Cannot perform subtract on 'String' and 'String'"},
        {"{1 MHz - 1}", "Script Error: Cannot perform subtract on 'Frequency' and 'Integer'"},
        {"{1 MHz * 1 MHz}", "Script Error: Cannot perform multiply on 'Frequency' and 'Frequency'. Frequency values "
                            "can only be multiplied by unitless values."},
        {"{\"a\" * 2}", "Script Error: Cannot perform multiply on 'String' and 'Integer'"},
        {"{2 / 1 MHz}", "Script Error: Cannot perform divide on 'Integer' and 'Frequency'"},
        {"{Missing / 2}", "Script Error: Cannot perform divide on 'Nil' and 'Integer'"},
        {"{7 // 2.0}", "Script Error: Cannot perform integer divide on 'Integer' and 'Float'"},
        {"{7 // 0}", "Script Error: integer divide by zero"},
        {"{-(1 MHz)}", "Script Error: Cannot perform negate on 'Frequency'"},
        {"{-\"a\"}", "Script Error: Cannot perform negate on 'String'"},
        {"{\"a\" < \"b\"}", "Script Error: Cannot perform numerical comparison on 'String' and 'String'"},
        {"{1 MHz >= 1}", "Script Error: Cannot perform numerical comparison on 'Frequency' and 'Integer'"},
        {"{MinusTen <= MinusTen}", "Script Error: Cannot perform numerical comparison on 'Amplitude' and 'Amplitude'"},
        {"{Missing > 1}", "Script Error: Cannot perform numerical comparison on 'Nil' and 'Integer'"},
        {"{read_output()}", "function read_output is not supported"},
    };
    // Only the end of the message is compared, so a prefix in front of it does not matter.
    for (const Case& c : cases)
        EXPECT_TRUE(test::ErrorText([&] { RunOne(c.text); }).ends_with(c.message)) << c.text;
}

// The kind decides, not the number: 1.0 is whole but still a Float and is refused.
TEST(KRTInterpreter, BitOperationOnNonIntegerIsLoggedAsAssertion)
{
    for (const char* text : {"{5 & 1.0}", "{1.0 | 5}", "{\"a\" ^ 1}"})
    {
        // Made anew for each text, so an assertion logged by an earlier one cannot satisfy the
        // check.
        test::LogCapture log;
        EXPECT_TRUE(test::ErrorText([&] { RunOne(text); }).ends_with("Cannot perform bit operations on non-Integer types"))
            << text;
        EXPECT_TRUE(log.Contains("Assertion failed")) << text;
    }
}

// Text emitted before an error is not rolled back.
TEST(KRTInterpreter, FailedRunLeavesItsPartialLineForTheNextEndLine)
{
    KRTInterpreter interpreter;
    EXPECT_TRUE(test::ErrorText([&] { interpreter.Run("A {1 MHz + 1} B"); }).ends_with("'Integer'"));
    // "A " is already in the current line, but the line was not ended, so there is nothing to take
    // yet. The next Run continues it, which gives "A C".
    EXPECT_EQ(interpreter.TakeOutput(), "");
    interpreter.Run("C");
    EXPECT_EQ(interpreter.TakeOutput(), "A C\n");

    // A drop flag set before the failure drops the next line with it.
    EXPECT_TRUE(test::ErrorText([&] { interpreter.Run("{Missing} {1 MHz + 1}"); }).ends_with("'Integer'"));
    // D ends the line that Missing had marked for dropping and disappears with it. That also
    // clears the mark, so E comes out.
    interpreter.Run("D");
    interpreter.Run("E");
    EXPECT_EQ(interpreter.TakeOutput(), "E\n");
}

// The second call finds nothing, so a caller that sends what it takes does not send a line twice.
TEST(KRTInterpreter, TakeOutputHandsEachLineOverOnce)
{
    KRTInterpreter interpreter;
    interpreter.Run("A");
    interpreter.Run("B");
    EXPECT_EQ(interpreter.TakeOutput(), "A\nB\n");
    EXPECT_EQ(interpreter.TakeOutput(), "");
}

// The function name is unknown, so Run throws. Nothing of the failed text may turn up in front of
// OK.
TEST(KRTInterpreter, CompileErrorLeavesRunAndInterpreterStaysUsable)
{
    KRTInterpreter interpreter;
    EXPECT_FALSE(test::ErrorText([&] { interpreter.Run("{nosuch(1)}"); }).empty());
    interpreter.Run("OK");
    EXPECT_EQ(interpreter.TakeOutput(), "OK\n");
}

// An empty KRTValue holds nothing, unlike Nil, which is a value and merely drops its line.
// SetVariable accepts it; the error comes on reading, both through GetVariable and from a text.
TEST(KRTInterpreter, EmptyValuesAreRefusedWhereTheyWouldSpread)
{
    KRTValue empty;
    empty.Reset();
    KRTInterpreter interpreter;
    interpreter.SetVariable("Broken", empty);
    EXPECT_TRUE(test::ErrorText([&] { interpreter.GetVariable("Broken"); })
                    .ends_with("A fatal error occurred when trying to obtain a setting value."));
    EXPECT_TRUE(test::ErrorText([&] { interpreter.Run("{Broken}"); })
                    .ends_with("A fatal error occurred when trying to obtain a setting value."));
}

// Byte code no compiler emits: hand-made instructions reach the checks that
// guard the interpreter against a damaged program.
TEST(KRTInterpreter, MalformedByteCodeFailsWithItsMessage)
{
    using Op = KRTOpcode;
    struct Case
    {
        const char* name;
        std::vector<KRTByteCodeInstruction> instructions;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"invalid", {KRTByteCodeInstruction::Plain(Op::Invalid)}, "Encountered malformed instruction 00"},
        {"code 32", {KRTByteCodeInstruction::Plain(static_cast<Op>(32))}, "Unexpected instruction code (32)"},
        {"code 65535", {KRTByteCodeInstruction::Plain(static_cast<Op>(65535))}, "Unexpected instruction code (65535)"},
        {"string outside pool", {KRTByteCodeInstruction::String(Op::EmitString, 1)}, "Encountered unexpected string index"},
        {"variable outside pool", {KRTByteCodeInstruction::Position(Op::LoadVariable, 0, 7)},
         "Encountered unexpected string index"},
        {"unknown builtin", {KRTByteCodeInstruction::Call(0, static_cast<KRTBuiltin>(9), 0, 1)},
         "Tried to call unknown built-in function"},
    };
    for (const Case& c : cases)
    {
        test::LogCapture log;
        KRTByteCode code;
        // Puts a single string into the pool, so index 0 is valid and 1 is already outside. The
        // variable case uses 7, which is outside as well.
        code.AddString("only");
        code.instructions = c.instructions;
        KRTInterpreter interpreter;
        // Execute takes the instructions as they are, so each check has to happen while the
        // program runs.
        EXPECT_TRUE(test::ErrorText([&] { interpreter.Execute(code); }).ends_with(c.message)) << c.name;
    }
}

TEST(KRTInterpreter, RegistersNeverWrittenReadAsNilAndFarOperandsAreSafe)
{
    using Op = KRTOpcode;
    KRTByteCode code;
    // Operand b far beyond the file: growing for it must not move operand a.
    code.instructions = {
        KRTByteCodeInstruction::Integer(Op::LoadInteger, 0, 4),
        KRTByteCodeInstruction::Registers(Op::Eq, 1, 0, 60000),
        KRTByteCodeInstruction::Registers(Op::Output, 1),
        KRTByteCodeInstruction::Registers(Op::Or, 2, 65535, 0),
        KRTByteCodeInstruction::Registers(Op::Output, 2),
        KRTByteCodeInstruction::Registers(Op::LoadNil, 65000),
        KRTByteCodeInstruction::Plain(Op::EndLine),
    };
    KRTInterpreter interpreter;
    // Register 0 holds 4 and register 60000 reads as Nil, so Eq gives 0. Or finds Nil in register
    // 65535 and returns the 4 from register 0. The two outputs share one line, hence "04". LoadNil
    // to register 65000 covers a far register as the target.
    interpreter.Execute(code);
    EXPECT_EQ(interpreter.TakeOutput(), "04\n");
}

} // namespace
} // namespace qel
