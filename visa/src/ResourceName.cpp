/*
 * Turns VISA resource names into typed resources and back into one full spelling, reads the user's
 * address list, and matches names against search expressions. ParseResourceName checks the shape
 * with a regular expression and the number ranges by hand; Describe takes its result and writes
 * the name out again. ReadManualAddresses returns its lines unparsed. Bad names and expressions
 * come back as an empty optional, not as an exception.
 */
#include "ResourceName.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

namespace qel::visa {

namespace {

std::optional<std::uint16_t> ParseId(const std::string& text)
{
    int base = 10;
    std::string digits = text;
    // "0x0957" is read as hexadecimal 0957, which is 2391. A bare "0x" stays decimal and fails
    // below at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    {
        base = 16;
        digits = digits.substr(2);
    }
    // Five digits are enough for 65535 and keep strtoul far from overflow; 99999 still gets
    // through and fails the range test.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(digits.c_str(), &end, base);
    if (*end != '\0' || v > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

std::optional<ViUInt16> ParseBoard(const std::string& digits)
{
    // A name without a board number, such as "USB::", means board 0.
    if (digits.empty())
        return 0;
    if (digits.size() > 5)
        return std::nullopt;
    unsigned long v = std::strtoul(digits.c_str(), nullptr, 10);
    if (v > 0xFFFF)
        return std::nullopt;
    return static_cast<ViUInt16>(v);
}

std::string AddressFilePath()
{
    if (const char* file = std::getenv("QELVISA_ADDRESSES_FILE"); file && *file)
        return file;
    std::string base;
    // A variable that is set but empty counts as unset. With neither folder known the path is
    // empty, and ReadManualAddresses then returns no entries.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    return base + "/QEL Technologies/Ravelin2/visa_addresses";
}

} // namespace

std::optional<Resource> ParseResourceName(std::string_view text)
{
    static const std::regex tcp(R"(TCPIP([0-9]*)::([^:\s]+)::([0-9]{1,5})::SOCKET)", std::regex::icase);
    // INSTR is the class a USB name has when it names none.
    static const std::regex usb(
        R"(USB([0-9]*)::([0-9a-fA-Fx]+)::([0-9a-fA-Fx]+)::([^:\s]+)(?:::([0-9]{1,3}))?(?:::INSTR)?)",
        std::regex::icase);
    std::string s(text);
    std::smatch m;
    if (std::regex_match(s, m, tcp))
    {
        auto board = ParseBoard(m[1].str());
        // The pattern allows at most five digits, so atoi cannot overflow.
        int port = std::atoi(m[3].str().c_str());
        if (!board || port < 1 || port > 65535)
            return std::nullopt;
        // Writing the port from its number drops leading zeros: "05025" becomes "5025".
        return TcpSocketResource{*board, m[2].str(), std::to_string(port)};
    }
    if (std::regex_match(s, m, usb))
    {
        auto board = ParseBoard(m[1].str());
        auto vendor = ParseId(m[2].str());
        auto product = ParseId(m[3].str());
        if (!board || !vendor || !product)
            return std::nullopt;
        UsbInstrResource r{*board, *vendor, *product, m[4].str(), std::nullopt};
        if (m[5].matched)
            r.interfaceNumber = std::atoi(m[5].str().c_str());
        return r;
    }
    return std::nullopt;
}

ResourceInfo Describe(const Resource& resource)
{
    if (auto* tcp = std::get_if<TcpSocketResource>(&resource))
        return {VI_INTF_TCPIP, tcp->board, "SOCKET",
                fmt::format("TCPIP{}::{}::{}::SOCKET", tcp->board, tcp->host, tcp->port)};
    const auto& usb = std::get<UsbInstrResource>(resource);
    // Ids are padded to four hexadecimal digits, so a vendor given as 2391 or as 0x957 comes out
    // as 0x0957 either way.
    std::string name = fmt::format("USB{}::0x{:04X}::0x{:04X}::{}", usb.board, usb.vendor, usb.product, usb.serial);
    if (usb.interfaceNumber)
        name += fmt::format("::{}", *usb.interfaceNumber);
    return {VI_INTF_USB, usb.board, "INSTR", name + "::INSTR"};
}

std::vector<std::string> ReadManualAddresses()
{
    std::vector<std::string> out;
    std::string path = AddressFilePath();
    if (path.empty())
        return out;
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened ends the loop at once and gives an empty list.
    while (std::getline(in, line))
    {
        // Trimming \r as well lets files with Windows line ends work.
        auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        auto last = line.find_last_not_of(" \t\r");
        std::string entry = line.substr(first, last - first + 1);
        // Duplicates are found by exact text, case included, and the first one keeps its place.
        if (std::find(out.begin(), out.end(), entry) == out.end())
            out.push_back(std::move(entry));
    }
    return out;
}

struct FindPattern::Impl
{
    std::regex re;
};

std::optional<FindPattern> FindPattern::Compile(std::string_view expression)
{
    // VISA expressions: '?' is any one character, '*' and '+' repeat what
    // precedes them, '[...]' '|' '(...)' as usual, '\' escapes. Everything
    // else is literal.
    std::string re;
    // Inside [...] some characters change meaning: ? stands for itself there and ^ can negate the
    // list. For example, "USB?*INSTR" becomes "USB.*INSTR".
    bool inList = false;
    for (std::size_t i = 0; i < expression.size(); ++i)
    {
        char c = expression[i];
        switch (c)
        {
        case '?': re += inList ? "?" : "."; break;
        case '[': inList = true; re += c; break;
        case ']': inList = false; re += c; break;
        case '^': re += inList ? "^" : "\\^"; break;
        case '*':
        case '+':
        case '|':
        case '(':
        case ')': re += c; break;
        case '\\':
            // A backslash at the very end has nothing to escape, which makes the expression
            // malformed.
            if (++i == expression.size())
                return std::nullopt;
            re += '\\';
            re += expression[i];
            break;
        // These are special to std::regex but plain text in VISA, so "10.0" must not match "1050".
        case '.':
        case '$':
        case '{':
        case '}': re += '\\'; re += c; break;
        default: re += c; break;
        }
    }
    try
    {
        // The regex constructor throws on faults such as an unclosed bracket. Copies of the
        // pattern share the one compiled regex.
        return FindPattern(std::make_shared<const Impl>(Impl{std::regex(re, std::regex::icase)}));
    }
    catch (const std::regex_error&)
    {
        return std::nullopt;
    }
}

bool FindPattern::Matches(std::string_view resource) const
{
    // The whole name has to match: "USB" alone does not find "USB0::...", while "USB?*" does.
    return std::regex_match(resource.begin(), resource.end(), m_impl->re);
}

} // namespace qel::visa
