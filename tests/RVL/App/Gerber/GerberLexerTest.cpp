/*
 * Checks the token stream and the static tables of the ANTLR-generated GerberLexer. Lex runs a
 * text through a fresh lexer and returns token types, token texts and an error count; the table
 * and text tests compare these with what they expect. The vocabulary test reads no tokens and pins
 * the names, literals, modes and numbering instead. A change to the grammar that renumbers a token
 * or moves a character from one token to another shows up here as a mismatch.
 */
#include "GerberTestSupport.h"

#include <GerberLexer.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel {
namespace {

// The types and texts run in parallel: entry i of both describes the i-th token. The closing EOF
// token is in neither.
struct Lexed
{
    std::vector<size_t> types;
    std::vector<std::string> texts;
    int errors = 0;
};

Lexed Lex(const std::string& text)
{
    // The lexer and its tokens refer to this stream instead of owning it, so it has to outlive
    // both.
    antlr4::ANTLRInputStream input(text);
    GerberLexer lexer(&input);
    test::ErrorCounter errors;
    // ANTLR installs a console listener by default. Removing it keeps the expected errors out of
    // the test output and leaves the counter as the one listener.
    lexer.removeErrorListeners();
    lexer.addErrorListener(&errors);
    Lexed result;
    // A recognition error does not end this loop: the lexer reports it to the listener, drops the
    // characters and returns the next token it can match.
    for (auto token = lexer.nextToken(); token->getType() != antlr4::Token::EOF; token = lexer.nextToken())
    {
        result.types.push_back(token->getType());
        // The text is copied out here because a token looks it up in the input stream, which is
        // gone once Lex returns.
        result.texts.push_back(token->getText());
    }
    // Errors are counted while nextToken runs, so the total is complete only after the loop.
    result.errors = errors.count;
    return result;
}

using L = GerberLexer;

TEST(GerberLexer, VocabularyAndModes)
{
    // Order matters: ANTLR numbers token types from 1, so the name at index i belongs to type i +
    // 1. MO is type 1 and FIELD_NEWLINE, the last, is type 72.
    const std::vector<std::string> names = {
        "MO", "FS", "AD", "AM", "D01", "D02", "D03", "DCODE", "G01", "G02", "G03", "G04", "G75", "G36", "G37",
        "LP", "LM", "LR", "LS", "AB", "SR", "TF", "TA", "TO", "TD", "M02", "X", "Y", "I", "J", "INTEGER",
        "ASTERISK", "END", "NEWLINE", "SEP", "MACRO_VARIABLE", "DECIMAL", "COM_NEWLINE", "STRING",
        "STRING_NEWLINE", "AD_NEWLINE", "AD_C", "AD_R", "AD_O", "AD_P", "NAME", "AD1_NEWLINE", "CO_NEWLINE",
        "AM_NEWLINE", "PRIMID0", "PRIMID1", "PRIMID20", "PRIMID21", "PRIMID4", "PRIMID5", "PRIMID7",
        "MACSTART_NEWLINE", "ASSIGN", "ADD", "SUB", "MUL", "DIV", "PARENL", "PARENR", "MAC_NEWLINE",
        "FILE_ATTRIBUTE_BUILTIN", "APERTURE_ATTRIBUTE_BUILTIN", "OBJECT_ATTRIBUTE_BUILTIN", "USER_NAME",
        "TX_NEWLINE", "FIELD", "FIELD_NEWLINE"};
    antlr4::ANTLRInputStream input("");
    GerberLexer lexer(&input);
    const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
    // The loop over the names would not notice a token added at the end; this count does, and it
    // stops the test before the loops run.
    ASSERT_EQ(vocabulary.getMaxTokenType(), 72u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(vocabulary.getSymbolicName(i + 1), names[i]) << i + 1;

    // Only rules that are one literal, written once, name it; syntax errors
    // quote these.
    const std::map<size_t, std::string> literals = {
        {L::AD, "'%AD'"},     {L::AM, "'%AM'"},     {L::D01, "'D01*'"},   {L::D02, "'D02*'"},
        {L::D03, "'D03*'"},   {L::G01, "'G01*'"},   {L::G02, "'G02*'"},   {L::G03, "'G03*'"},
        {L::G75, "'G75*'"},   {L::G36, "'G36*'"},   {L::G37, "'G37*'"},   {L::LR, "'%LR'"},
        {L::LS, "'%LS'"},     {L::AB, "'%AB'"},     {L::SR, "'%SR'"},     {L::TF, "'%TF'"},
        {L::TA, "'%TA'"},     {L::TO, "'%TO'"},     {L::TD, "'%TD'"},     {L::M02, "'M02*'"},
        {L::AD_C, "'C'"},     {L::AD_R, "'R'"},     {L::AD_O, "'O'"},     {L::AD_P, "'P'"},
        {L::PRIMID1, "'1'"},  {L::PRIMID4, "'4'"},  {L::PRIMID5, "'5'"},  {L::PRIMID7, "'7'"},
        {L::ASSIGN, "'='"},   {L::ADD, "'+'"},      {L::SUB, "'-'"},      {L::DIV, "'/'"},
        {L::PARENL, "'('"},   {L::PARENR, "')'"}};
    // Goes through every type, not just the map's entries, so a type absent from the map must have
    // an empty literal name. MUL is such a case: the token table has it match both x and X.
    for (size_t type = 1; type <= 72; ++type)
    {
        const auto it = literals.find(type);
        EXPECT_EQ(vocabulary.getLiteralName(type), it == literals.end() ? "" : it->second) << names[type - 1];
    }

    EXPECT_EQ(lexer.getGrammarFileName(), "GerberLexer.g4");
    // A mode's number is its position in this list, so the order is checked as well as the names.
    const std::vector<std::string> modes = {"DEFAULT_MODE", "COMMAND", "MODE_STRING", "MODE_AD",
                                            "MODE_AD1", "COORD", "MODE_AM", "MACRO_BODY_START",
                                            "MACRO_BODY", "TX", "FIELDS"};
    EXPECT_EQ(lexer.getModeNames(), modes);
}

TEST(GerberLexer, TokenTable)
{
    struct Case
    {
        std::string text;
        // Expected types in order, without the closing EOF.
        std::vector<size_t> types;
        bool errors = false;
    };
    // The longest match decides between rules: D01* is one token of four characters, ahead of
    // DCODE's three, while D010* cannot match it and becomes DCODE and ASTERISK. The current mode
    // decides too: in the DONUT macro the first 1 is PRIMID1 and the next a DECIMAL, and X is a
    // coordinate letter in a block but MUL in a macro body. Line ends give no token, as the %MOIN
    // case shows.
    const std::vector<Case> cases = {
        {"%FSLAX26Y26*%", {L::FS}},
        {"%MOMM*%", {L::MO}},
        {"%MOIN*%\r\n", {L::MO}},
        {"%LPD*%", {L::LP}},
        {"%LMXY*%", {L::LM}},
        {"%ADD10C,0.5X0.25*%",
         {L::AD, L::DCODE, L::AD_C, L::SEP, L::DECIMAL, L::X, L::DECIMAL, L::ASTERISK, L::END}},
        {"%ADD11P,1.0X6X-30*%",
         {L::AD, L::DCODE, L::AD_P, L::SEP, L::DECIMAL, L::X, L::DECIMAL, L::X, L::DECIMAL, L::ASTERISK,
          L::END}},
        {"%ADD20MYMACRO,1.0*%", {L::AD, L::DCODE, L::NAME, L::SEP, L::DECIMAL, L::ASTERISK, L::END}},
        {"X-2500Y1000I500J0D01*", {L::X, L::INTEGER, L::Y, L::INTEGER, L::I, L::INTEGER, L::J, L::INTEGER, L::D01}},
        {"X+100D02*", {L::X, L::INTEGER, L::D02}},
        {"D10*", {L::DCODE, L::ASTERISK}},
        {"D01*", {L::D01}},
        {"D010*", {L::DCODE, L::ASTERISK}},
        {"G01*G02*G03*G75*G36*G37*M02*", {L::G01, L::G02, L::G03, L::G75, L::G36, L::G37, L::M02}},
        // A mode in the block of its coordinates, and without its leading
        // zero: the mode is a token of its own, the block goes on.
        {"G01X100Y100D01*", {L::G01, L::X, L::INTEGER, L::Y, L::INTEGER, L::D01}},
        {"G2X1Y2I3J-4D01*", {L::G02, L::X, L::INTEGER, L::Y, L::INTEGER, L::I, L::INTEGER, L::J, L::INTEGER, L::D01}},
        {"G03I1J2D01*G1*G3*G2D10*", {L::G03, L::I, L::INTEGER, L::J, L::INTEGER, L::D01, L::G01, L::G03, L::G02,
                                     L::DCODE, L::ASTERISK}},
        {"G04 Board\noutline*", {L::G04}},
        {"%TF.FileFunction,Copper,L1,Top*%",
         {L::TF, L::FILE_ATTRIBUTE_BUILTIN, L::SEP, L::FIELD, L::SEP, L::FIELD, L::SEP, L::FIELD, L::ASTERISK,
          L::END}},
        {"%TO.C,R 1*%", {L::TO, L::OBJECT_ATTRIBUTE_BUILTIN, L::SEP, L::FIELD, L::ASTERISK, L::END}},
        {"%TD*%", {L::TD, L::ASTERISK, L::END}},
        {"%AMDONUT*1,1,$1,0,0*%",
         {L::AM, L::NAME, L::ASTERISK, L::PRIMID1, L::SEP, L::DECIMAL, L::SEP, L::MACRO_VARIABLE, L::SEP,
          L::DECIMAL, L::SEP, L::DECIMAL, L::ASTERISK, L::END}},
        {"%AMT*0 a comment*21,1,$1x2,X,0,0,0*%",
         {L::AM, L::NAME, L::ASTERISK, L::PRIMID0, L::STRING, L::ASTERISK, L::PRIMID21, L::SEP, L::DECIMAL,
          L::SEP, L::MACRO_VARIABLE, L::MUL, L::DECIMAL, L::SEP, L::MUL, L::SEP, L::DECIMAL, L::SEP, L::DECIMAL,
          L::SEP, L::DECIMAL, L::ASTERISK, L::END}},
        {"%AMV*$2=-$1/(2+.5)*%",
         {L::AM, L::NAME, L::ASTERISK, L::MACRO_VARIABLE, L::ASSIGN, L::SUB, L::MACRO_VARIABLE, L::DIV,
          L::PARENL, L::DECIMAL, L::ADD, L::DECIMAL, L::PARENR, L::ASTERISK, L::END}},
        {"%SRX2Y3I5.0J-2*%",
         {L::SR, L::X, L::DECIMAL, L::Y, L::DECIMAL, L::I, L::DECIMAL, L::J, L::DECIMAL, L::ASTERISK, L::END}},
        {"%LR45.5*%", {L::LR, L::DECIMAL, L::ASTERISK, L::END}},
        {"%ABD12*%", {L::AB, L::DCODE, L::ASTERISK, L::END}},
        // Forms outside the subset: recognition errors, the characters up to
        // the failure are dropped and lexing goes on.
        {"%FSTAX24Y24*%", {L::END, L::X, L::INTEGER, L::Y, L::INTEGER, L::ASTERISK, L::END}, true},
        // Other codes that begin as a mode does, and a mode that is not
        // followed by its block.
        {"G10*G12X1D01*", {L::ASTERISK, L::X, L::INTEGER, L::D01}, true},
        {"G01\nX1D02*", {L::X, L::INTEGER, L::D02}, true},
        {"D0*D10*", {L::DCODE, L::ASTERISK}, true},
        {"X1 Y2D02*", {L::X, L::INTEGER, L::Y, L::INTEGER, L::D02}, true},
        {"G04 100%*", {L::ASTERISK}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const Lexed lexed = Lex(c.text);
        EXPECT_EQ(lexed.types, c.types);
        // Only the presence of errors is compared, since one bad form may raise several; the count
        // is printed on failure.
        EXPECT_EQ(lexed.errors > 0, c.errors) << lexed.errors;
    }
}

TEST(GerberLexer, TokenTexts)
{
    // The types alone cannot show where a token ends. A comment is one token from G04 through its
    // asterisk.
    EXPECT_EQ(Lex("G04 Board outline*").texts, std::vector<std::string>{"G04 Board outline*"});
    // The sign belongs to the number and the asterisk to D02*, so no ASTERISK follows.
    EXPECT_EQ(Lex("X-2500Y1000D02*").texts, (std::vector<std::string>{"X", "-2500", "Y", "1000", "D02*"}));
    // The opening percent sign is part of %TF, the dot stays with the attribute name, and a field
    // keeps its inner spaces.
    EXPECT_EQ(Lex("%TF.Part,Single board*%").texts,
              (std::vector<std::string>{"%TF", ".Part", ",", "Single board", "*", "%"}));
}

} // namespace
} // namespace qel
