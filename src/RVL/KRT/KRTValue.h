#pragma once

#include "RVL/Device/DecibelMilliwatts.h"
#include "RVL/Device/Frequency.h"
#include "RVL/KRT/KRTString.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace qel {

// The absence of a value.
struct Nil
{
    friend bool operator==(Nil, Nil) noexcept { return true; }
};
// A feature setting the instrument chooses by itself.
struct KRTFeatureAuto
{
    friend bool operator==(KRTFeatureAuto, KRTFeatureAuto) noexcept { return true; }
};
// A feature setting that is not to be sent.
struct KRTFeatureUnset
{
    friend bool operator==(KRTFeatureUnset, KRTFeatureUnset) noexcept { return true; }
};

// Every value a script handles: an eight-byte payload and a one-byte tag.
// The tag numbers are stored and inspected outside the language (the
// interpreter, the configuration GUI), so they never change:
// 0 Nil, 1 integer, 2 float, 3 amplitude, 4 frequency, 5 string,
// 6 automatic, 7 unset; 255 is the empty state that a value is left in when
// building its new alternative failed (a string that could not be
// allocated).
class KRTValue
{
public:
    static constexpr std::size_t kNil = 0;
    static constexpr std::size_t kInteger = 1;
    static constexpr std::size_t kFloat = 2;
    static constexpr std::size_t kAmplitude = 3;
    static constexpr std::size_t kFrequency = 4;
    static constexpr std::size_t kString = 5;
    static constexpr std::size_t kAutomatic = 6;
    static constexpr std::size_t kUnset = 7;
    static constexpr std::size_t kEmpty = 255;

    KRTValue() noexcept = default;
    KRTValue(Nil) noexcept {}
    KRTValue(std::int64_t value) noexcept : m_tag(kInteger) { m_payload.integer = value; }
    // Any other integer type is an integer value, so that KRTValue(5) is one.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, char>)
    KRTValue(T value) noexcept : KRTValue(static_cast<std::int64_t>(value))
    {
    }
    KRTValue(double value) noexcept : m_tag(kFloat) { m_payload.number = value; }
    KRTValue(DecibelMilliwatts value) noexcept : m_tag(kAmplitude) { m_payload.amplitude = value; }
    KRTValue(qel::Frequency value) noexcept : m_tag(kFrequency) { m_payload.frequency = value; }
    KRTValue(KRTString value) noexcept : m_tag(kString) { new (&m_payload.string) KRTString(std::move(value)); }
    KRTValue(std::string_view value) : KRTValue(KRTString(value)) {}
    KRTValue(const std::string& value) : KRTValue(KRTString(value)) {}
    KRTValue(const char* value) : KRTValue(KRTString(value)) {}
    KRTValue(KRTFeatureAuto) noexcept : m_tag(kAutomatic) {}
    KRTValue(KRTFeatureUnset) noexcept : m_tag(kUnset) {}

    KRTValue(const KRTValue& other);
    // A moved-from string value keeps its tag and holds the empty string.
    KRTValue(KRTValue&& other) noexcept;
    KRTValue& operator=(const KRTValue& other);
    KRTValue& operator=(KRTValue&& other) noexcept;
    ~KRTValue() { Reset(); }

    // The tag: 0..7, or kEmpty.
    std::size_t index() const noexcept { return m_tag; }

    // Destroys the held alternative and leaves the value empty.
    void Reset() noexcept;

    // The held alternative; std::bad_variant_access when another is held.
    std::int64_t& Integer() { return Check(kInteger), m_payload.integer; }
    double& Float() { return Check(kFloat), m_payload.number; }
    DecibelMilliwatts& Amplitude() { return Check(kAmplitude), m_payload.amplitude; }
    qel::Frequency& Frequency() { return Check(kFrequency), m_payload.frequency; }
    KRTString& String() { return Check(kString), m_payload.string; }
    std::int64_t Integer() const { return Check(kInteger), m_payload.integer; }
    double Float() const { return Check(kFloat), m_payload.number; }
    DecibelMilliwatts Amplitude() const { return Check(kAmplitude), m_payload.amplitude; }
    qel::Frequency Frequency() const { return Check(kFrequency), m_payload.frequency; }
    const KRTString& String() const { return Check(kString), m_payload.string; }

private:
    void Check(std::size_t tag) const
    {
        if (m_tag != tag)
            throw std::bad_variant_access();
    }
    // Builds other's alternative in this empty value.
    void CopyFrom(const KRTValue& other);
    void MoveFrom(KRTValue& other) noexcept;
    void CopyScalar(const KRTValue& other) noexcept;

    union Payload
    {
        Payload() noexcept {}
        ~Payload() {}
        std::int64_t integer;
        double number;
        DecibelMilliwatts amplitude;
        qel::Frequency frequency;
        KRTString string;
    } m_payload;
    std::uint8_t m_tag = kNil;
};

static_assert(sizeof(KRTString) == 8);

inline bool KRTValueIsNil(const KRTValue& value) noexcept
{
    return value.index() == KRTValue::kNil;
}

// Nil is false, integers and floats are true when not zero (-0.0 is false,
// NaN true); every other alternative is true, whatever it holds.
bool KRTValueIsTrue(const KRTValue& value) noexcept;

// Values of different tags are unequal (integer 5 is not float 5.0);
// numbers compare as their type does (NaN equals nothing).
bool operator==(const KRTValue& a, const KRTValue& b) noexcept;

// "Nil", "Integer", "Float", "Amplitude", "Frequency", "String",
// "Automatic", "Unset"; "Unknown" for any other tag.
std::string_view KRTValueTypeName(std::size_t tag) noexcept;

// The value of the given tag that text spells exactly, as an instrument
// replies it: integers as decimal digits with an optional minus, numbers in
// fixed or scientific notation, strings whole. Nil when the text does not
// fit the tag (a unit, a space, a plus sign, out of range) and for tags
// that are read from no text.
KRTValue ParseKRTValue(std::size_t tag, std::string_view text);

// The JSON form inside feature sets: null, a string, or an object with
// "type" first and "value" second. An empty value leaves json as it was.
void to_json(nlohmann::ordered_json& json, const KRTValue& value);
// Reads that form back. An unknown "type", or an object missing "type" or
// a number's "value", throws Error; a JSON kind that is no value (a bare
// number, a boolean, an array) leaves value as it was.
void from_json(const nlohmann::ordered_json& json, KRTValue& value);

} // namespace qel
