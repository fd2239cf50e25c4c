#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberInterpreter.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

namespace qel::gerber_impl {

namespace {

// Tokens that error recovery had to invent are error nodes with no number
// in their text; a missing token is just as malformed.
std::string_view TokenText(antlr4::tree::TerminalNode* token, std::string& storage)
{
    if (!token)
        ThrowInvalidNumber();
    storage = token->getText();
    return storage;
}

// Plain fixed notation only: an optional "-", digits and at most one point.
bool IsPlainDecimal(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

constexpr std::array<float, 10> kDecimalScale = {1.0f,  0.1f,  0.01f,  0.001f,  0.0001f,
                                                 1e-5f, 1e-6f, 1e-7f, 1e-8f, 1e-9f};

} // namespace

void ThrowInvalidNumber()
{
    throw Error("encountered invalid numeric format");
}

template <>
std::int32_t DecimalToNum<std::int32_t>(std::string_view text)
{
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        ThrowInvalidNumber();
    return value;
}

template <>
float DecimalToNum<float>(std::string_view text)
{
    if (!IsPlainDecimal(text))
        ThrowInvalidNumber();
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end)
        ThrowInvalidNumber();
    return value;
}

template <>
float ValueToMM<float>(const GerberProcessState& state, float value)
{
    switch (state.unit)
    {
    case GerberUnit::Millimeters:
        return value;
    case GerberUnit::Inches:
        return value * 0.0254f * 1000.0f;
    case GerberUnit::Undefined:
        break;
    }
    throw Error("a length value was defined but length unit is unknown");
}

float CoordinateToMM(const GerberProcessState& state, std::string_view digits, CoordAxis axis)
{
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
    {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }

    const std::int32_t integerDigits = axis == CoordAxis::X ? state.xIntegerDigits : state.yIntegerDigits;
    const std::int32_t decimalDigits = axis == CoordAxis::X ? state.xDecimalDigits : state.yDecimalDigits;
    Assert(integerDigits >= 0 && decimalDigits >= 0,
           "Assertion failed: FS command must appear before a D01, D02 or D03 command.");

    // Leading zeros are omitted in the file, so a short digit string is
    // padded on the left. A longer one than the format declares is read as
    // it stands: its last digits are still the decimals.
    const std::size_t width = static_cast<std::size_t>(integerDigits + decimalDigits);
    std::string padded;
    if (digits.size() < width)
        padded.assign(width - digits.size(), '0');
    padded.append(digits);

    float value = DecimalToNum<float>(padded) * kDecimalScale[static_cast<std::size_t>(decimalDigits)];
    if (negative)
        value = -value;
    return ValueToMM<float>(state, value);
}

float LengthToMM(const GerberProcessState& state, std::string_view text)
{
    return ValueToMM<float>(state, DecimalToNum<float>(text));
}

std::int32_t ApertureNumber(std::string_view text)
{
    if (text.empty())
        ThrowInvalidNumber();
    return DecimalToNum<std::int32_t>(text.substr(1));
}

float DCoordToNumber(const GerberProcessState& state, antlr4::tree::TerminalNode* token, CoordAxis axis)
{
    std::string storage;
    return CoordinateToMM(state, TokenText(token, storage), axis);
}

float ParseLength(const GerberProcessState& state, antlr4::tree::TerminalNode* token, float fallback)
{
    if (!token)
        return fallback;
    std::string storage;
    return LengthToMM(state, TokenText(token, storage));
}

std::int32_t ParseInteger(antlr4::tree::TerminalNode* token)
{
    std::string storage;
    return ApertureNumber(TokenText(token, storage));
}

} // namespace qel::gerber_impl
