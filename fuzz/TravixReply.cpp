// LIBS: rvl_device
// Any bytes as a reply frame of a Travix R board, as the transport hands it
// over after reading LEN + 5 bytes: it is checked against the 'c' and '6'
// requests and decoded when accepted. Decoding never reads past the reply,
// and an identity is only parsed from bytes that arrived.
#include "RVL/Device/Scanner/Linkora/TravixFrame.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy so that AddressSanitizer sees any overrun.
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string info = qel::BuildTravixFrame('c', std::string(2, '\0'));
    const std::string identity = qel::BuildTravixFrame('6', std::string(4, '\0'));
    if (qel::IsAcceptedTravixReply(info, reply))
    {
        std::uint16_t id = 0;
        const auto error = qel::DecodeTravixInfoReply(reply, id);
        if (!error && static_cast<std::uint8_t>(reply[2]) < 3)
            std::abort();
    }
    if (qel::IsAcceptedTravixReply(identity, reply))
    {
        qel::TravixIdentity parsed;
        (void)qel::DecodeTravixIdentityReply(reply, parsed);
    }
    qel::TravixIdentity parsed;
    if (!qel::ParseTravixIdentity(reply, parsed) && !reply.empty() && reply[0] == '#')
    {
        std::size_t total = 4;
        for (const auto& text : parsed.strings)
            total += 1 + text.size();
        if (total != reply.size())
            std::abort();
    }
    return 0;
}
