#pragma once

#include "qelvisa/qelvisa.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel::visa {

struct TcpSocketResource
{
    ViUInt16 board = 0;
    std::string host;
    std::string port;
};

struct UsbInstrResource
{
    ViUInt16 board = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
    std::optional<int> interfaceNumber;
};

using Resource = std::variant<TcpSocketResource, UsbInstrResource>;

// Parses TCPIP[n]::host::port::SOCKET and
// USB[n]::vid::pid::serial[::interface][::INSTR] (case-insensitive, ids
// in hexadecimal with 0x or decimal). Anything else gives nothing.
std::optional<Resource> ParseResourceName(std::string_view text);

// What a resource name tells without opening it.
struct ResourceInfo
{
    ViUInt16 interfaceType = 0;
    ViUInt16 interfaceNumber = 0;
    std::string resourceClass;
    // The name in its full form: board number, ids and class written out.
    std::string expandedName;
};

ResourceInfo Describe(const Resource& resource);

// The resources the user entered by hand: one per line of the address
// file, which is $QELVISA_ADDRESSES_FILE when set and otherwise the
// application's "visa_addresses" file in its data folder.
std::vector<std::string> ReadManualAddresses();

// A VISA search expression as an anchored, case-insensitive matcher.
// Returns nothing for a malformed expression.
class FindPattern
{
public:
    static std::optional<FindPattern> Compile(std::string_view expression);
    bool Matches(std::string_view resource) const;

private:
    struct Impl;
    explicit FindPattern(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

} // namespace qel::visa
