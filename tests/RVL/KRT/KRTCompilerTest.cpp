/*
 * Checks the byte code that KRTCompiler makes from template text. Compile runs the compiler, and
 * Listing turns the KRTByteCode into one readable line per instruction, which the case tables
 * compare with the expected text. Literal text becomes EmitString, an expression leaves its result
 * in a register for Output, and strings and names are stored once in a pool and referred to by
 * position. The later tests separate syntax errors, which are logged while compilation goes on,
 * from input that is refused with an exception, and check that long or deep templates exhaust
 * neither stack nor registers.
 */
#include "RVL/KRT/KRTCompiler.h"

#include "support/ErrorText.h"
#include "support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <pthread.h>

namespace qel {
namespace {

using namespace std::string_literals;

std::string OpcodeName(KRTOpcode opcode)
{
    // Indexed by the opcode's number, so the order must follow the enum. InstructionLayout pins
    // the last two, CallBuiltin at 30 and Nop at 31; a number past the end is printed as "#32" and
    // so on.
    static const char* const names[] = {
        "Invalid", "Output", "EmitString", "EndLine", "LoadInteger", "LoadFloat", "LoadString", "LoadNil",
        "LoadFrequency", "LoadVariable", "StoreVariable", "Band", "Bor", "Bxor", "Add", "Sub", "Mul", "Div",
        "IDiv", "Eq", "Neq", "Gt", "Lt", "Gte", "Lte", "And", "Or", "Xor", "Not", "Neg", "CallBuiltin", "Nop"};
    const auto code = static_cast<std::size_t>(opcode);
    return code < std::size(names) ? names[code] : fmt::format("#{}", code);
}

// One line per instruction, operands as the opcode reads them: "r" for a
// register, "#" for a pool position, pooled strings quoted.
std::vector<std::string> Listing(const KRTByteCode& code)
{
    std::vector<std::string> lines;
    for (const KRTByteCodeInstruction& i : code.instructions)
    {
        const auto& r = i.registers;
        // Checks the position before touching the pool, so a wrong operand appears as "out of
        // pool" in the listing and fails the comparison instead of reading past the end.
        const auto pooled = [&](std::uint64_t position) {
            return position < code.strings.size() ? fmt::format("#{} \"{}\"", position, code.strings[position].View())
                                                  : fmt::format("#{} out of pool", position);
        };
        std::string operands;
        // The opcode decides which view of the operands is meaningful. Where an instruction leaves
        // operands unused, the matching cases also expect those to be zero.
        switch (i.opcode)
        {
        case KRTOpcode::EndLine:
            EXPECT_EQ(i.raw[0], 0u);
            EXPECT_EQ(i.raw[1], 0u);
            break;
        case KRTOpcode::EmitString:
            operands = pooled(i.string.position);
            EXPECT_EQ(i.raw[1], 0u);
            break;
        case KRTOpcode::Output:
            operands = fmt::format("r{}", r.destination);
            EXPECT_EQ(i.raw[1], 0u) << "unused operands are zero";
            break;
        case KRTOpcode::LoadInteger:
            operands = fmt::format("r{} {}", r.destination, r.integer);
            break;
        case KRTOpcode::LoadFloat:
        case KRTOpcode::LoadFrequency:
            operands = fmt::format("r{} {}", r.destination, r.number);
            break;
        case KRTOpcode::LoadString:
        case KRTOpcode::LoadVariable:
        case KRTOpcode::StoreVariable:
            operands = fmt::format("r{} {}", r.destination, pooled(r.position));
            break;
        case KRTOpcode::Not:
        case KRTOpcode::Neg:
            operands = fmt::format("r{} r{}", r.destination, r.sources.a);
            EXPECT_EQ(r.sources.b, 0u);
            break;
        case KRTOpcode::CallBuiltin:
            // Destination register, number of the builtin, first argument register and argument
            // count, so "CallBuiltin r0 1 r0 1" is typeof on the value in r0 with the result
            // written over it.
            operands = fmt::format("r{} {} r{} {}", i.call.destination, static_cast<int>(i.call.builtin),
                                   i.call.first, i.call.count);
            break;
        default:
            // Meant for the binary operators. An opcode that gets other operands needs a case of
            // its own above, or its listing shows them as three registers.
            operands = fmt::format("r{} r{} r{}", r.destination, r.sources.a, r.sources.b);
            break;
        }
        lines.push_back(operands.empty() ? OpcodeName(i.opcode) : OpcodeName(i.opcode) + " " + operands);
    }
    return lines;
}

std::vector<std::string> Compile(std::string_view text)
{
    return Listing(KRTCompiler::CompileToByteCode(text));
}

TEST(KRTCompiler, InstructionLayout)
{
    EXPECT_EQ(sizeof(KRTOpcode), 2u);
    EXPECT_EQ(sizeof(KRTRegisterPair), 4u);
    EXPECT_EQ(sizeof(KRTCallOperands), 8u);
    // These numbers appear in the expected listings, where 1 stands for typeof and 2 for
    // read_output.
    EXPECT_EQ(static_cast<int>(KRTBuiltin::typeof), 1);
    EXPECT_EQ(static_cast<int>(KRTBuiltin::read_output), 2);
    EXPECT_EQ(static_cast<int>(KRTOpcode::CallBuiltin), 30);
    EXPECT_EQ(static_cast<int>(KRTOpcode::Nop), 31);
}

TEST(KRTCompiler, ByteCodeOfTemplates)
{
    // Registers are used like a stack: the left operand and the result share one, and the right
    // operand takes the next. {1 + 2 * 3} loads r0, r1 and r2, multiplies into r1 and adds into
    // r0. Nesting on the right costs a register per level, so {a * (b * (c * d))} reaches r3.
    const struct
    {
        // A template that emits nothing, such as {x := 5}, gets no EndLine. Frequency units are
        // read without regard to case and turned into hertz, so {1.5 GHz} loads 1500000000 and {10
        // hz} loads 10.
        std::string text;
        // Operators of one level run from left to right. In {a and b OR c && d || e xor f} the OR
        // joins (a and b) with c before && takes d, so AND does not bind tighter than OR as it
        // does in C. In the same way &, |, ^, // and / are applied in the order written.
        std::vector<std::string> listing;
    } cases[] = {
        {"", {}},
        {"{}", {}},
        {"{ }{}", {}},
        {"*WAI", {R"(EmitString #0 "*WAI")", "EndLine"}},
        {"{x := 5}", {"LoadInteger r0 5", R"(StoreVariable r0 #0 "x")"}},
        {"{1 + 2 * 3}",
         {"LoadInteger r0 1", "LoadInteger r1 2", "LoadInteger r2 3", "Mul r1 r1 r2", "Add r0 r0 r1", "Output r0",
          "EndLine"}},
        {"SWE:TIME {SweepTimeMS} MS",
         {R"(EmitString #0 "SWE:TIME ")", R"(LoadVariable r0 #1 "SweepTimeMS")", "Output r0",
          R"(EmitString #2 " MS")", "EndLine"}},
        {"{1.5 GHz}{10 hz}{2kHz}{.5MHz}",
         {"LoadFrequency r0 1500000000", "Output r0", "LoadFrequency r0 10", "Output r0", "LoadFrequency r0 2000",
          "Output r0", "LoadFrequency r0 500000", "Output r0", "EndLine"}},
        {"{.25}{0}", {"LoadFloat r0 0.25", "Output r0", "LoadInteger r0 0", "Output r0", "EndLine"}},
        {"{9223372036854775807}", {"LoadInteger r0 9223372036854775807", "Output r0", "EndLine"}},
        {"{-x}{NOT x}{!x}",
         {R"(LoadVariable r0 #0 "x")", "Neg r0 r0", "Output r0", R"(LoadVariable r0 #0 "x")", "Not r0 r0",
          "Output r0", R"(LoadVariable r0 #0 "x")", "Not r0 r0", "Output r0", "EndLine"}},
        {"{(a - b) * -c}",
         {R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Sub r0 r0 r1", R"(LoadVariable r1 #2 "c")",
          "Neg r1 r1", "Mul r0 r0 r1", "Output r0", "EndLine"}},
        {"{a & b | c ^ d // e / f}",
         {R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Band r0 r0 r1", R"(LoadVariable r1 #2 "c")",
          "Bor r0 r0 r1", R"(LoadVariable r1 #3 "d")", "Bxor r0 r0 r1", R"(LoadVariable r1 #4 "e")",
          "IDiv r0 r0 r1", R"(LoadVariable r1 #5 "f")", "Div r0 r0 r1", "Output r0", "EndLine"}},
        {"{a = b}{a != b}{a > b}{a < b}{a >= b}{a <= b}",
         {R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Eq r0 r0 r1", "Output r0",
          R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Neq r0 r0 r1", "Output r0",
          R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Gt r0 r0 r1", "Output r0",
          R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Lt r0 r0 r1", "Output r0",
          R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Gte r0 r0 r1", "Output r0",
          R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "Lte r0 r0 r1", "Output r0", "EndLine"}},
        {"{a and b OR c && d || e xor f}",
         {R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", "And r0 r0 r1", R"(LoadVariable r1 #2 "c")",
          "Or r0 r0 r1", R"(LoadVariable r1 #3 "d")", "And r0 r0 r1", R"(LoadVariable r1 #4 "e")",
          "Or r0 r0 r1", R"(LoadVariable r1 #5 "f")", "Xor r0 r0 r1", "Output r0", "EndLine"}},
        {"{typeof(1 + 2)}{read_output()}{x + typeof(y)}",
         {"LoadInteger r0 1", "LoadInteger r1 2", "Add r0 r0 r1", "CallBuiltin r0 1 r0 1", "Output r0",
          "CallBuiltin r0 2 r0 0", "Output r0", R"(LoadVariable r0 #0 "x")", R"(LoadVariable r1 #1 "y")",
          "CallBuiltin r1 1 r1 1", "Add r0 r0 r1", "Output r0", "EndLine"}},
        {"{a * (b * (c * d))}",
         {R"(LoadVariable r0 #0 "a")", R"(LoadVariable r1 #1 "b")", R"(LoadVariable r2 #2 "c")",
          R"(LoadVariable r3 #3 "d")", "Mul r2 r2 r3", "Mul r1 r1 r2", "Mul r0 r0 r1", "Output r0", "EndLine"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compile(c.text), c.listing) << c.text;
}

TEST(KRTCompiler, PoolSharesEqualStrings)
{
    // Literal text, string constants and variable names share one pool, whichever quotes are used.
    // The four uses of x all refer to #0, the two empty strings to #1, and y is #2.
    const KRTByteCode code = KRTCompiler::CompileToByteCode(R"(x{"x"}{x := 'x'}{""}{''}{"y"})");
    const std::vector<std::string> expected = {
        R"(EmitString #0 "x")",     R"(LoadString r0 #0 "x")", "Output r0", R"(LoadString r0 #0 "x")",
        R"(StoreVariable r0 #0 "x")", R"(LoadString r0 #1 "")",  "Output r0", R"(LoadString r0 #1 "")",
        "Output r0",                R"(LoadString r0 #2 "y")", "Output r0", "EndLine"};
    EXPECT_EQ(Listing(code), expected);
    ASSERT_EQ(code.strings.size(), 3u);
    EXPECT_EQ(code.index.size(), 3u);
}

TEST(KRTCompiler, AddStringKeepsPositionsWhileThePoolGrows)
{
    KRTByteCode code;
    std::vector<std::string> texts;
    for (int i = 0; i < 1000; ++i)
        texts.push_back(fmt::format("text {}", i));
    // A thousand additions make the pool grow many times, which moves its strings. A return value
    // equal to i means that the text was appended and not mistaken for an earlier one.
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(code.AddString(texts[i]), i);
    EXPECT_EQ(code.AddString(""), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(code.AddString(texts[i]), i) << "index views must survive reallocation of the pool";
    EXPECT_EQ(code.AddString(""s), texts.size());
    // The s suffix keeps all three characters; a plain literal would be cut at its NUL and become
    // "a", which the next line expects to be a different string.
    EXPECT_EQ(code.AddString("a\0b"s), texts.size() + 1);
    EXPECT_EQ(code.AddString("a"), texts.size() + 2) << "embedded NUL is part of the key";

    KRTByteCode moved = std::move(code);
    // After the move the lookup must still find the old strings. A broken index would append the
    // text again and return a position past the earlier ones.
    EXPECT_EQ(moved.AddString("text 500"), 500u);
}

TEST(KRTCompiler, CompileAppendsToExistingByteCode)
{
    KRTByteCode code;
    // Each call appends its own instructions and its own EndLine, while the pool is shared: the x
    // loaded by the second template is the #1 stored by the first.
    KRTCompiler::Compile(code, "A{x := 1}");
    KRTCompiler::Compile(code, "{x}B");
    const std::vector<std::string> expected = {R"(EmitString #0 "A")", "LoadInteger r0 1",
                                               R"(StoreVariable r0 #1 "x")", "EndLine", R"(LoadVariable r0 #1 "x")",
                                               "Output r0", R"(EmitString #2 "B")", "EndLine"};
    EXPECT_EQ(Listing(code), expected);
}

TEST(KRTCompiler, Unescaping)
{
    const struct
    {
        // A backslash before another character is dropped and that character is kept as it is, so
        // "\n" yields the letter n and not a line break.
        std::string text;
        std::string pooled;
    } cases[] = {
        {R"({"\""})", "\""},
        {R"({"\n"})", "n"},
        {R"({'it\'s'})", "it's"},
        {R"({"a\\b"})", "a\\b"},
        {R"({"say 'hi'"})", "say 'hi'"},
        {R"({"\"})", "\\"},    // a lone backslash before the closing quote stays
        {R"({"ab\"})", "ab\\"},
        {R"({""})", ""},
    };
    for (const auto& c : cases)
    {
        const KRTByteCode code = KRTCompiler::CompileToByteCode(c.text);
        ASSERT_EQ(code.strings.size(), 1u) << c.text;
        EXPECT_EQ(code.strings[0].ToString(), c.pooled) << c.text;
    }

    // In literal text the backslash lets '@' and braces through and is dropped.
    const KRTByteCode text = KRTCompiler::CompileToByteCode(R"(A\{1\}\@B\)");
    ASSERT_EQ(text.strings.size(), 1u);
    // The final backslash has nothing after it to let through, so it stays in the text.
    EXPECT_EQ(text.strings[0].ToString(), "A{1}@B\\");
}

TEST(KRTCompiler, CallErrors)
{
    const struct
    {
        // read_output also compiles without arguments, as the listings above show, so its
        // "expected 1" is the most it takes and not an exact count. Function names are case
        // sensitive, which is why Typeof is unknown.
        std::string text;
        std::string message;
    } cases[] = {
        {"{typeof()}", R"(Number of args for built-in function "typeof": expected 1, got 0)"},
        {"{typeof(1, 2)}", R"(Number of args for built-in function "typeof": expected 1, got 2)"},
        {"{read_output(1, 2)}", R"(Number of args for built-in function "read_output": expected 1, got 2)"},
        {"{nothing(1)}", R"(There is no function defined with the name "nothing")"},
        // The unknown name is reported before its arguments are compiled.
        {"{nothing(typeof())}", R"(There is no function defined with the name "nothing")"},
        {"{typeof(nothing())}", R"(There is no function defined with the name "nothing")"},
        {"{Typeof(1)}", R"(There is no function defined with the name "Typeof")"},
    };
    for (const auto& c : cases)
    {
        test::LogCapture log;
        const std::string error = test::ErrorText([&] { KRTCompiler::CompileToByteCode(c.text); });
        // Only the end is compared, because the error text carries more in front of the message.
        EXPECT_TRUE(error.ends_with(c.message)) << c.text << ": " << error;
        if (c.message.starts_with("There is no"))
            EXPECT_TRUE(log.Contains("Error: Assertion failed:\nWhat: " + c.message)) << log.Text();
    }

    // What was appended before the failure stays in a byte code passed in.
    KRTByteCode code;
    EXPECT_THROW(KRTCompiler::Compile(code, "A{typeof()}"), Error);
    // Neither the call nor an EndLine was added. A caller that reuses byte code after an exception
    // has to reckon with such a partial line.
    EXPECT_EQ(Listing(code), std::vector<std::string>{R"(EmitString #0 "A")"});
}

TEST(KRTCompiler, SyntaxErrorsAreLoggedAndCompilationGoesOn)
{
    const struct
    {
        std::string text;
        // An empty listing means that the output is not compared: such a case just has to log an
        // error and not throw. In "*RST@;*CLS" the stray @ is dropped and splits the text into two
        // EmitString instructions.
        std::vector<std::string> listing;
    } cases[] = {
        {"*RST@;*CLS", {R"(EmitString #0 "*RST")", R"(EmitString #1 ";*CLS")", "EndLine"}},
        {"{0x1F}", {}},
        {"{017}", {}},
        {"A{ {1} }", {R"(EmitString #0 "A")", "EndLine"}},
        {"{x == 1}", {}},
        {"{1 +}{(2}{typeof(3}", {}},
        {"}", {}},
    };
    for (const auto& c : cases)
    {
        test::LogCapture log;
        std::vector<std::string> listing;
        ASSERT_NO_THROW(listing = Compile(c.text)) << c.text;
        EXPECT_TRUE(log.Text().starts_with("Error: ")) << c.text << ": " << log.Text();
        if (!c.listing.empty())
            EXPECT_EQ(listing, c.listing) << c.text;
    }
}

TEST(KRTCompiler, RefusesTextThatIsNotUtf8)
{
    test::LogCapture log;
    // In turn: a byte that cannot occur in UTF-8, a lead byte without its continuation, an
    // overlong form, a surrogate, a code point above U+10FFFF, and a sequence cut off by the end
    // of the text.
    for (const std::string text : {"\xFF"s, "A{\"\xC3\"}"s, "\xC0\xAF"s, "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s,
                                   "\xE2\x82"s})
    {
        KRTByteCode code;
        const std::string error = test::ErrorText([&] { KRTCompiler::Compile(code, text); });
        EXPECT_TRUE(error.ends_with(") UTF-8 string contains an illegal byte sequence")) << error;
        // The valid "A" in the second text produces no instruction either, so the encoding is
        // checked before anything is appended.
        EXPECT_TRUE(code.instructions.empty());
    }
    // Valid multi-byte text is no encoding error: the lexer reports the
    // characters it has no rule for and goes on.
    EXPECT_NO_THROW(KRTCompiler::CompileToByteCode("A\xC3\xA9{\"\xF0\x9F\x98\x80\"}"));
}

TEST(KRTCompiler, IntegerLiteralBeyond64BitsIsRefused)
{
    // One more than the largest signed 64-bit value, which the listings above accept. The compiler
    // throws here instead of wrapping to a negative number.
    EXPECT_TRUE(test::ErrorText([] { KRTCompiler::CompileToByteCode("{9223372036854775808}"); })
                    .ends_with("Integer 9223372036854775808 does not fit in 64 bits"));
}

std::string Repeat(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(KRTCompiler, NestingLimit)
{
    constexpr int limit = KRTCompiler::kMaxNesting;
    const std::string message = fmt::format("Template nests expressions more than {} levels deep", limit);
    // Parentheses, prefix operators and calls count one level each, and mixed kinds add up: limit
    // / 2 + 1 repeats of "-(" make at least limit + 1 levels. The four unclosed blocks would come
    // to about twice the limit if the count were not reset at the end of each block.
    const struct
    {
        std::string text;
        bool refused;
    } cases[] = {
        {"{" + Repeat("(", limit) + "1" + Repeat(")", limit) + "}", false},
        {"{" + Repeat("(", limit + 1) + "1" + Repeat(")", limit + 1) + "}", true},
        {"{" + Repeat("-", limit) + "1}", false},
        {"{" + Repeat("NOT ", limit + 1) + "1}", true},
        {"{" + Repeat("1*(", limit + 1) + "1" + Repeat(")", limit + 1) + "}", true},
        {"{" + Repeat("typeof(", limit + 1) + "1" + Repeat(")", limit + 1) + "}", true},
        {"{" + Repeat("-(", limit / 2 + 1) + "}", true},
        // Unclosed parentheses end with their block.
        {Repeat("{" + Repeat("(", limit / 2) + "}", 4), false},
        // Operands end waiting prefix operators; binary operators nest nothing.
        {"{" + Repeat("-1 - ", 10 * limit) + "1}", false},
        {"{" + Repeat("(1) - ", 10 * limit) + "1}", false},
    };
    for (const auto& c : cases)
    {
        test::LogCapture log; // recovery of the unclosed cases logs
        if (c.refused)
            EXPECT_TRUE(test::ErrorText([&] { KRTCompiler::CompileToByteCode(c.text); }).ends_with(message))
                << c.text.substr(0, 40);
        else
            EXPECT_NO_THROW(KRTCompiler::CompileToByteCode(c.text)) << c.text.substr(0, 40);
    }

    // Right at the limit the registers still count up one per level.
    const KRTByteCode deep =
        KRTCompiler::CompileToByteCode("{" + Repeat("1*(", limit) + "1" + Repeat(")", limit) + "}");
    // The left operands come first and fill registers 0 to limit - 1 before any Mul is emitted, so
    // the instruction at index limit loads the innermost 1 into register limit.
    EXPECT_EQ(deep.instructions[limit].registers.destination, limit);
}

// Runs action on a thread with a small stack, so that a walk that recurses
// once per operator of a long expression overflows with a modest template.
void OnSmallStack(const std::function<void()>& action)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 1 << 20 bytes is 1 MiB.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer that pthread_create needs,
    // so the action travels through the argument. An exception must not leave the thread's
    // function; an action that may throw has to catch inside.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&action)), 0);
    pthread_attr_destroy(&attributes);
    // Joining before the return keeps the referenced action alive for as long as the thread uses
    // it.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(KRTCompiler, LongFlatExpressionCompilesWithoutDeepRecursion)
{
    // A chain nests its tree one level per operator.
    const int terms = 20000;
    const std::string text = "{1" + Repeat(" + 1", terms - 1) + "}";
    KRTByteCode code;
    std::string failure;
    // The exception is turned into text on the small thread and checked after the join, so a
    // failed compilation is reported as a normal test failure.
    OnSmallStack([&] {
        try
        {
            KRTCompiler::Compile(code, text);
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
    });
    ASSERT_EQ(failure, "");
    // 20000 loads, 19999 additions, one Output and one EndLine make 40001, which is 2 * terms + 1.
    ASSERT_EQ(code.instructions.size(), 2u * terms + 1);
    // After the first load, loads and additions alternate, so addition k sits at index 2k and the
    // last one, k = terms - 1, at 2 * terms - 2.
    EXPECT_EQ(Listing(code).at(2 * terms - 2), "Add r0 r0 r1");
    // The sum gathers in r0 and each new term passes through r1, so the length of a flat chain
    // does not raise the register count.
    for (const KRTByteCodeInstruction& instruction : code.instructions)
        ASSERT_LE(instruction.registers.destination, 1u);
}

TEST(KRTCompiler, RegisterNumbersNeverWrap)
{
    // A call's arguments take one register each; far more than the byte code
    // can number is refused instead of wrapping into register 0.
    const std::string text = "{typeof(" + Repeat("1, ", 70000) + "1)}";
    const std::string error = test::ErrorText([&] { KRTCompiler::CompileToByteCode(text); });
    EXPECT_TRUE(error.ends_with("Template needs more registers than the byte code can number")) << error;
}

} // namespace
} // namespace qel
