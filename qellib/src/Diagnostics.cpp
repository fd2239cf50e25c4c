/*
 * Small process services: log lines on standard output, a throwing assertion, thread names and
 * checked text conversion. Both conversions copy the bytes unchanged and only verify that they are
 * UTF-8, throwing std::range_error if not.
 */
#include "qel/Diagnostics.h"

#include <cstdio>
#include <stdexcept>

#include <pthread.h>

namespace qel {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its extra bytes must all fit, so a sequence cut off by the end of the
        // text is refused before p[i] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

} // namespace

void LogMessage(std::string_view text, LogLevel)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // Text and newline go out in one call, so that lines from several threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Assert(bool condition, const char* message)
{
    if (!condition)
        throw std::runtime_error(message ? message : "");
}

void SetThreadName(std::string_view name)
{
    // The kernel keeps 15 bytes and a terminator; longer names are cut.
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

std::string GetThreadName()
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return {};
    return name;
}

std::string os_to_utf8(os_string_view text)
{
    if (!IsValidUtf8(text))
        throw std::range_error("bad conversion");
    return std::string(text);
}

os_string utf8_to_os(std::string_view text)
{
    if (!IsValidUtf8(text))
        throw std::range_error("bad conversion");
    return os_string(text);
}

} // namespace qel
