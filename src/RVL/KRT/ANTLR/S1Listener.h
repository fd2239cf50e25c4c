#pragma once

#include <ANTLRErrorListener.h>

namespace qel {

// Logs what the template lexer and parser report and never interrupts them:
// their recovery goes on and the compiler compiles what the tree holds.
// Stateless, so one instance serves both lexer and parser.
class S1Listener : public antlr4::ANTLRErrorListener
{
public:
    ~S1Listener() override;

    void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offendingSymbol, size_t line,
                     size_t charPositionInLine, const std::string& message, std::exception_ptr e) override;
    void reportAmbiguity(antlr4::Parser* recognizer, const antlr4::dfa::DFA& dfa, size_t startIndex,
                         size_t stopIndex, bool exact, const antlrcpp::BitSet& ambigAlts,
                         antlr4::atn::ATNConfigSet* configs) override;
    void reportAttemptingFullContext(antlr4::Parser* recognizer, const antlr4::dfa::DFA& dfa, size_t startIndex,
                                     size_t stopIndex, const antlrcpp::BitSet& conflictingAlts,
                                     antlr4::atn::ATNConfigSet* configs) override;
    void reportContextSensitivity(antlr4::Parser* recognizer, const antlr4::dfa::DFA& dfa, size_t startIndex,
                                  size_t stopIndex, size_t prediction, antlr4::atn::ATNConfigSet* configs) override;
};

} // namespace qel
