#pragma once

// Readers of the coded fields of feature-set files, shared by the feature
// and feature-set conversions. Not for wider use: includes the full JSON
// library.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace qel::krtjson {

using Json = nlohmann::ordered_json;

// Any JSON number, booleans as 0 or 1, fractions truncated toward zero.
// Files are outside input, so values beyond T are clamped rather than
// converted with undefined results. Other JSON types throw the library's
// type error.
template <class T>
T ReadNumber(const Json& json)
{
    constexpr auto lowest = std::numeric_limits<T>::lowest();
    constexpr auto highest = std::numeric_limits<T>::max();
    if (json.is_boolean())
        return json.get<bool>() ? T{1} : T{0};
    if (json.is_number_float())
    {
        const double value = std::trunc(json.get<double>());
        if (std::isnan(value))
            return T{0};
        return static_cast<T>(std::clamp(value, static_cast<double>(lowest), static_cast<double>(highest)));
    }
    if (json.is_number_unsigned())
        return static_cast<T>(std::min<std::uint64_t>(json.get<std::uint64_t>(), static_cast<std::uint64_t>(highest)));
    const auto value = json.get<std::int64_t>(); // throws for non-numbers
    return static_cast<T>(std::clamp<std::int64_t>(value, static_cast<std::int64_t>(lowest),
                                                   static_cast<std::int64_t>(highest)));
}

// The position of a string member's value in names; -1 when the member is
// absent or names nothing in the table. A member that is no string throws.
inline std::int32_t ReadName(const Json& object, std::string_view key, std::span<const std::string_view> names)
{
    const auto found = object.find(key);
    if (found == object.end())
        return -1;
    const std::string name = found->get<std::string>();
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<std::int32_t>(at - names.begin());
}

// The name of a coded value, or empty when the value is outside the table.
inline std::string_view NameOf(std::int32_t value, std::span<const std::string_view> names)
{
    return value >= 0 && static_cast<std::size_t>(value) < names.size() ? names[value] : std::string_view();
}

// Throws the library's type error, in its own words, unless json holds
// that JSON type.
inline void RequireObject(const Json& json)
{
    if (!json.is_object())
        throw Json::type_error::create(302, std::string("type must be object, but is ") + json.type_name(), &json);
}
inline void RequireArray(const Json& json)
{
    if (!json.is_array())
        throw Json::type_error::create(302, std::string("type must be array, but is ") + json.type_name(), &json);
}
// The library's own conversion takes a boolean for the number 0 or 1.
inline void RequireNumber(const Json& json)
{
    if (!json.is_number())
        throw Json::type_error::create(302, std::string("type must be number, but is ") + json.type_name(), &json);
}

} // namespace qel::krtjson
