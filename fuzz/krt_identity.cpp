// LIBS: rvl_krt
// Any bytes as an instrument's "*IDN?" reply: the fields shown by the
// new-set dialog and the store key a discovery is saved under. Each field
// is a piece of the reply, a key has no blanks at either end, and the file
// name made from the key names a plain file of the store's folder.
#include "RVL/KRT/KRTIdentity.h"
#include "RVL/KRT/KRTMapStore.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool HasBlankEnd(std::string_view text)
{
    constexpr std::string_view kBlanks = " \t\n\r";
    return !text.empty() && (kBlanks.find(text.front()) != std::string_view::npos ||
                             kBlanks.find(text.back()) != std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const qel::KRTIdentityFields fields = qel::ParseIdentityReply(reply);
    for (const std::string& field : {fields.manufacturer, fields.name, fields.serial, fields.firmware})
    {
        Check(field.find(',') == std::string::npos);
        Check(field.empty() || reply.find(field) != std::string_view::npos);
    }
    if (const auto key = qel::IdentityStoreKey(reply))
    {
        Check(!HasBlankEnd(key->manufacturer) && !HasBlankEnd(key->serial_id));
        const std::string file = qel::MakeSafeFileKey(qel::MakeFeatureSetFileKey(key->manufacturer, key->serial_id));
        Check(file.find('/') == std::string::npos && file.find("..") == std::string::npos);
    }
    return 0;
}
