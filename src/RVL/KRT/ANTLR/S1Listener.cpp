/*
 * Turns the four callbacks of an ANTLR error listener into log lines: syntax errors keep ANTLR's
 * message, while the three reports about prediction become fixed warnings without their position.
 */
#include "RVL/KRT/ANTLR/S1Listener.h"

#include "RVL/Base/Log.h"

namespace qel {

S1Listener::~S1Listener() = default;

void S1Listener::syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string& message,
                             std::exception_ptr)
{
    // The exception is not rethrown, so recovery continues; line and column are dropped and do not
    // reach the log.
    LogError(message);
}

void S1Listener::reportAmbiguity(antlr4::Parser*, const antlr4::dfa::DFA&, size_t, size_t, bool,
                                 const antlrcpp::BitSet&, antlr4::atn::ATNConfigSet*)
{
    LogWarning("ambiguity");
}

void S1Listener::reportAttemptingFullContext(antlr4::Parser*, const antlr4::dfa::DFA&, size_t, size_t,
                                             const antlrcpp::BitSet&, antlr4::atn::ATNConfigSet*)
{
    LogWarning("attempting full context");
}

void S1Listener::reportContextSensitivity(antlr4::Parser*, const antlr4::dfa::DFA&, size_t, size_t, size_t,
                                          antlr4::atn::ATNConfigSet*)
{
    LogWarning("context sensitivity");
}

} // namespace qel
