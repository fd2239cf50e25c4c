#pragma once

#include "RVL/App/Gerber/GerberCharStream.h"

#include <BaseErrorListener.h>
#include <GerberLexer.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::gerber_impl {

// A token as the generated lexer makes it, with what the parser's reports
// show of it.
struct GerberToken
{
    std::size_t type = 0;
    std::size_t start = 0; // code points into the stream, as the runtime counts them
    std::size_t stop = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string text; // "<EOF>" for the end, as the runtime shows it

    std::size_t getType() const { return type; }
    const std::string& getText() const { return text; }
};

// Appends text as the runtime shows it in reports: line breaks and tabs
// escaped.
void AppendEscaped(std::string& display, std::string_view text);

// A report of the generated lexer: where the text it could not read starts.
struct GerberLexerReport
{
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

// The tokens, and the reports, that the generated lexer makes of a stream
// from its base mode, the same in every detail, read by hand in that mode:
// real CAD output that the parser has to recover in spends nearly all its
// tokens there, and the generated lexer costs thousands of instructions a
// token. Extended commands, which start with '%' and switch the lexer's
// modes, are read by the generated lexer itself until it stands in its base
// mode again.
class GerberTokenizer
{
public:
    GerberTokenizer(GerberCharStream& input, std::size_t line, std::size_t column);

    // The next token; the reports the lexer makes before it are added to
    // reports. After the end, the end again.
    GerberToken Next(std::vector<GerberLexerReport>& reports);

    // Whether the lexer stands in its base mode with no mode pushed, and
    // where it stands.
    bool InBaseMode() const { return !m_inModalLexer; }
    std::size_t Line() const { return m_line; }
    std::size_t Column() const { return m_column; }

private:
    // The generated lexer, for extended commands, telling where it stands.
    class ModalLexer final : public GerberLexer
    {
    public:
        using GerberLexer::GerberLexer;
        bool InBaseMode() const { return mode == DEFAULT_MODE && modeStack.empty(); }
    };
    // Hands the generated lexer's reports on to the caller's list.
    class ReportsTo final : public antlr4::BaseErrorListener
    {
    public:
        void syntaxError(antlr4::Recognizer*, antlr4::Token*, std::size_t line, std::size_t column,
                         const std::string& message, std::exception_ptr) override
        {
            reports->push_back(GerberLexerReport{line, column, message});
        }
        std::vector<GerberLexerReport>* reports = nullptr;
    };

    std::size_t At(std::size_t offset) const; // the code point offset on, EOF past the end
    void Consume(std::size_t count);
    GerberToken Take(std::size_t type, std::size_t length);
    void Fail(std::size_t viable, std::vector<GerberLexerReport>& reports);
    // A token of the type: prefix characters, then a run of digits; without
    // a digit, the lexer fails after the prefix.
    std::optional<GerberToken> Digits(std::size_t type, std::size_t prefix, std::vector<GerberLexerReport>& reports);
    GerberToken FromModalLexer(std::vector<GerberLexerReport>& reports);

    GerberCharStream& m_input;
    std::size_t m_position = 0;
    std::size_t m_line;
    std::size_t m_column;
    std::optional<ModalLexer> m_modal; // made on the first extended command
    ReportsTo m_modalReports;
    bool m_inModalLexer = false;
};

} // namespace qel::gerber_impl
