/*
 * Builds random template texts from fixed seeds, has eight threads compile them at the same
 * moment, and then compiles each text again on the main thread to check that both byte codes
 * match. Each thread writes only to its own slot of the result and failure vectors, so the test
 * needs no lock of its own. Those slots are read only after the joins.
 */
#include "RVL/KRT/KRTCompiler.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Expressions drawn from the whole grammar, so that every thread keeps
// meeting lookahead the shared prediction tables have not cached yet.
std::string RandomExpression(std::mt19937& random, int depth)
{
    static const char* const operators[] = {"+", "-", "*", "/", "//", "&", "|", "^", "=", "!=",
                                            "<", "<=", ">", ">=", "AND", "or", "XOR", "&&", "||"};
    static const char* const operands[] = {"x", "Span", "1", "0", "2.5", ".5", "10 MHz", "1.5GHz", "3 khz",
                                           "'a'", "\"b\\\"c\"", "typeof(x)", "read_output()"};
    // Of the six choices, 0 ends early with an operand and both 4 and 5 reach the default, so
    // about a third of the draws above depth zero become binary expressions. Reaching depth zero
    // always gives an operand, which bounds the recursion.
    const int choice = static_cast<int>(random() % 6);
    if (depth <= 0 || choice == 0)
        return operands[random() % std::size(operands)];
    switch (choice)
    {
    case 1: return "(" + RandomExpression(random, depth - 1) + ")";
    case 2: return (random() % 2 ? "-" : "NOT ") + RandomExpression(random, depth - 1);
    case 3: return "typeof(" + RandomExpression(random, depth - 1) + ")";
    default:
        // C++ leaves open which of these calls draws from the generator first, so one seed may
        // give different texts under different compilers. The test compares results for the stored
        // texts, so it doesn't depend on this.
        return RandomExpression(random, depth - 1) + " " + operators[random() % std::size(operators)] + " " +
               RandomExpression(random, depth - 1);
    }
}

std::vector<std::string> Templates(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<std::string> templates;
    // Doubled braces come out as single ones: with i = 3 the text is "SENS:FREQ {...} ;{v3 :=
    // ...}".
    for (int i = 0; i < count; ++i)
        templates.push_back(fmt::format("SENS:FREQ {{{}}} ;{{v{} := {}}}", RandomExpression(random, 5), i,
                                        RandomExpression(random, 4)));
    return templates;
}

bool SameByteCode(const KRTByteCode& a, const KRTByteCode& b)
{
    // Equal sizes must be settled first, because the loop indexes b by the length of a.
    if (a.instructions.size() != b.instructions.size() || a.strings != b.strings)
        return false;
    // The raw operands are compared as bytes, whichever operand the opcode uses.
    for (std::size_t i = 0; i < a.instructions.size(); ++i)
        if (a.instructions[i].opcode != b.instructions[i].opcode ||
            std::memcmp(a.instructions[i].raw, b.instructions[i].raw, sizeof a.instructions[i].raw) != 0)
            return false;
    return true;
}

TEST(KRTCompilerThreads, ThreadsCompilingAtOnceGetWhatOneThreadGets)
{
    constexpr int kThreads = 8;
    constexpr int kTemplates = 60;
    std::vector<std::vector<std::string>> templates;
    // Seeds 1000 to 1007 give each thread its own stream of expressions.
    for (int t = 0; t < kThreads; ++t)
        templates.push_back(Templates(1000 + t, kTemplates));

    // Both vectors get their full size before a thread starts, so the outer elements never move
    // while threads write to them.
    std::vector<std::vector<KRTByteCode>> results(kThreads);
    std::vector<std::string> failures(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Nobody passes until all eight have arrived, which makes the first compilations
            // overlap.
            start.arrive_and_wait();
            try
            {
                for (const std::string& text : templates[t])
                    results[t].push_back(KRTCompiler::CompileToByteCode(text));
            }
            catch (const std::exception& e)
            {
                // An exception leaving a thread function would end the whole process, so its text
                // is kept and asserted after the join.
                failures[t] = e.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(failures[t], "") << "thread " << t;
        ASSERT_EQ(results[t].size(), templates[t].size());
        for (std::size_t i = 0; i < templates[t].size(); ++i)
            EXPECT_TRUE(SameByteCode(results[t][i], KRTCompiler::CompileToByteCode(templates[t][i])))
                << templates[t][i];
    }
}

} // namespace
} // namespace qel
