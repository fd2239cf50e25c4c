// LIBS: rvl_krt
// Reads arbitrary text as a feature-set file. Whatever reads without an
// error must write again, and read back to the same text.
#include "RVL/KRT/KRTFeatureSet.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Json = nlohmann::ordered_json;
    qel::KRTFeatureSet set;
    try
    {
        const Json json = Json::parse(data, data + size, nullptr, true, false);
        from_json(json, set);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    Json written;
    to_json(written, set);
    std::string text;
    try
    {
        text = written.dump(2);
    }
    catch (const Json::type_error&)
    {
        return 0; // a string that is not UTF-8 inside a value's escapes
    }
    qel::KRTFeatureSet again;
    from_json(Json::parse(text), again);
    Json rewritten;
    to_json(rewritten, again);
    if (rewritten.dump(2) != text)
        __builtin_trap();
    return 0;
}
