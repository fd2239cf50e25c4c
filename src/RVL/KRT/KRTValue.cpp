/*
 * Implements the life cycle of a tagged script value and its truth test, comparison, text parsing
 * and JSON form. The tag alone tells which payload is live: a string owns memory and needs its
 * destructor, while the others are copied as bytes. Assignment therefore goes through Reset before
 * CopyFrom or MoveFrom builds the new payload. Unreadable text yields a default value from
 * ParseKRTValue, whereas from_json throws on a bad type name or number.
 */
#include "RVL/KRT/KRTValue.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace qel {

KRTValue::KRTValue(const KRTValue& other)
{
    m_tag = static_cast<std::uint8_t>(kEmpty);
    CopyFrom(other);
}

KRTValue::KRTValue(KRTValue&& other) noexcept
{
    m_tag = static_cast<std::uint8_t>(kEmpty);
    MoveFrom(other);
}

KRTValue& KRTValue::operator=(const KRTValue& other)
{
    // Without this test, assigning a value to itself would destroy the string it is about to copy.
    if (this != &other)
    {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

KRTValue& KRTValue::operator=(KRTValue&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        MoveFrom(other);
    }
    return *this;
}

// The tag becomes empty after the destructor has run, so a second call does not destroy the string
// twice.
void KRTValue::Reset() noexcept
{
    if (m_tag == kString)
        m_payload.string.~KRTString();
    m_tag = static_cast<std::uint8_t>(kEmpty);
}

// The payload must hold no live string on entry, as placement new would overwrite its pointer and
// leak the block. The tag is set last, once the payload exists.
void KRTValue::CopyFrom(const KRTValue& other)
{
    if (other.m_tag == kString)
        new (&m_payload.string) KRTString(other.m_payload.string); // may throw: the value stays empty
    else
        CopyScalar(other);
    m_tag = other.m_tag;
}

// The source keeps its tag: a moved-from string value is still a string, now empty, and its
// destructor runs as usual.
void KRTValue::MoveFrom(KRTValue& other) noexcept
{
    if (other.m_tag == kString)
        new (&m_payload.string) KRTString(std::move(other.m_payload.string));
    else
        CopyScalar(other);
    m_tag = other.m_tag;
}

void KRTValue::CopyScalar(const KRTValue& other) noexcept
{
    // Every alternative but the string is plain bytes.
    std::memcpy(static_cast<void*>(&m_payload), static_cast<const void*>(&other.m_payload), sizeof m_payload);
}

// Only Nil and a zero Integer or Float are false here; a zero Amplitude or Frequency and an empty
// String count as true.
bool KRTValueIsTrue(const KRTValue& value) noexcept
{
    switch (value.index())
    {
    case KRTValue::kNil:
        return false;
    case KRTValue::kInteger:
        return value.Integer() != 0;
    case KRTValue::kFloat:
        return value.Float() != 0.0;
    default:
        return true;
    }
}

// Nothing is converted between alternatives, so Integer 1 differs from Float 1.0. Floats follow
// the usual rules, by which NaN is unequal to itself.
bool operator==(const KRTValue& a, const KRTValue& b) noexcept
{
    if (a.index() != b.index())
        return false;
    switch (a.index())
    {
    case KRTValue::kInteger:
        return a.Integer() == b.Integer();
    case KRTValue::kFloat:
        return a.Float() == b.Float();
    case KRTValue::kAmplitude:
        return a.Amplitude() == b.Amplitude();
    case KRTValue::kFrequency:
        return a.Frequency().hertz == b.Frequency().hertz;
    case KRTValue::kString:
        return a.String() == b.String();
    // Alternatives such as Nil, Automatic and Unset have nothing more to compare once the tags
    // agree.
    default:
        return true;
    }
}

std::string_view KRTValueTypeName(std::size_t tag) noexcept
{
    // Indexed by tag, so the order must follow the tag numbers.
    static constexpr std::array<std::string_view, 8> names = {"Nil",       "Integer", "Float",     "Amplitude",
                                                              "Frequency", "String",  "Automatic", "Unset"};
    return tag < names.size() ? names[tag] : "Unknown";
}

namespace {

// A decimal number in fixed or scientific notation and nothing else. The
// library reader also takes "inf" and "nan", which no instrument means as a
// number here, so the text must start like a number.
std::optional<double> ParseDecimal(std::string_view text)
{
    // Looks past a minus sign, so "-.5" goes on to the reader while "-inf" and "+5" are turned
    // away.
    const std::string_view unsigned_ = text.starts_with('-') ? text.substr(1) : text;
    if (unsigned_.empty() || !(unsigned_[0] == '.' || (unsigned_[0] >= '0' && unsigned_[0] <= '9')))
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text is refused: "1.5dB" stops the reader at 'd', short of the end. A number too
    // large for double, such as "1e999", sets the error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

KRTValue ParseKRTValue(std::size_t tag, std::string_view text)
{
    switch (tag)
    {
    case KRTValue::kInteger:
    {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be one integer within 64 bits; "12.0" stops at the point and is
        // refused.
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            return {};
        return value;
    }
    case KRTValue::kFloat:
        if (const auto value = ParseDecimal(text))
            return *value;
        return {};
    case KRTValue::kAmplitude:
        if (const auto value = ParseDecimal(text))
        {
            // A reading beyond the float range is out of range, not infinite.
            if (std::abs(*value) > std::numeric_limits<float>::max())
                return {};
            return static_cast<DecibelMilliwatts>(*value);
        }
        return {};
    case KRTValue::kFrequency:
        if (const auto value = ParseDecimal(text))
            return Frequency{*value};
        return {};
    case KRTValue::kString:
        return text;
    default:
        return {};
    }
}

// Nil and strings use the plain JSON types; the other alternatives become objects whose "type"
// from_json reads back. A braced list of pairs that each start with a string makes an object, so
// Integer 5 gives {"type":"integer","value":5}.
void to_json(nlohmann::ordered_json& json, const KRTValue& value)
{
    using nlohmann::ordered_json;
    switch (value.index())
    {
    case KRTValue::kNil:
        json = nullptr;
        break;
    case KRTValue::kInteger:
        json = ordered_json{{"type", "integer"}, {"value", value.Integer()}};
        break;
    case KRTValue::kFloat:
        json = ordered_json{{"type", "float"}, {"value", value.Float()}};
        break;
    case KRTValue::kAmplitude:
        json = ordered_json{{"type", "amplitude"}, {"value", static_cast<double>(value.Amplitude())}};
        break;
    case KRTValue::kFrequency:
        json = ordered_json{{"type", "frequency"}, {"value", value.Frequency().hertz}};
        break;
    case KRTValue::kString:
        json = value.String().ToString();
        break;
    case KRTValue::kAutomatic:
        json = ordered_json{{"type", "automatic"}};
        break;
    case KRTValue::kUnset:
        json = ordered_json{{"type", "unset"}};
        break;
    default:
        break;
    }
}

void from_json(const nlohmann::ordered_json& json, KRTValue& value)
{
    if (json.is_null())
    {
        value = Nil{};
        return;
    }
    if (json.is_string())
    {
        value = KRTString(json.get_ref<const std::string&>());
        return;
    }
    if (!json.is_object())
        return;

    const auto type = json.find("type");
    if (type == json.end())
        throw Error("script value has no \"type\"");
    const std::string name = type->get<std::string>();
    // Looked up only when called, because "automatic" and "unset" carry no "value".
    const auto number = [&]() -> const nlohmann::ordered_json& {
        const auto found = json.find("value");
        if (found == json.end())
            throw Error(fmt::format("script value of type \"{}\" has no \"value\"", name));
        return *found;
    };
    // Files are outside input: a number beyond the alternative's range is
    // refused rather than converted with an undefined result.
    if (name == "integer")
    {
        // Hides the outer json: within this branch the name means the "value" member.
        const auto& json = number();
        if (json.is_number_float())
        {
            const double real = json.get<double>();
            // The lower bound, -2^63, fits in 64 bits and 2^63 does not, hence the uneven
            // comparison. Writing it negated also refuses NaN, for which both comparisons are
            // false.
            if (!(real >= -0x1p63 && real < 0x1p63))
                throw Error(fmt::format("integer value {} is out of range", real));
        }
        // The library would wrap a larger unsigned number to a negative one.
        else if (json.is_number_unsigned() &&
                 json.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Error(fmt::format("integer value {} is out of range", json.get<std::uint64_t>()));
        // A real number that passed the check loses its fraction here: 2.7 becomes 2.
        value = json.get<std::int64_t>();
    }
    else if (name == "float")
        value = number().get<double>();
    else if (name == "amplitude")
    {
        const double real = number().get<double>();
        // Tested as double before narrowing: 3.5e38 is refused, since float ends near 3.4e38.
        if (std::abs(real) > std::numeric_limits<float>::max())
            throw Error(fmt::format("amplitude value {} is out of range", real));
        value = static_cast<DecibelMilliwatts>(real);
    }
    else if (name == "frequency")
        value = Frequency{number().get<double>()};
    else if (name == "automatic")
        value = KRTFeatureAuto{};
    else if (name == "unset")
        value = KRTFeatureUnset{};
    else
        throw Error(fmt::format("unknown variant type \"{}\"", name));
}

} // namespace qel
