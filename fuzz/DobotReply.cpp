// LIBS: rvl_device
// Any bytes as what a Magician arm sends after the three header bytes of a
// reply: the first byte is the request id, the second the length byte, the
// third the caller's capacity, the rest the body as read. The copy never
// reaches past the body or the caller's buffer, and a reply with another id
// or no bytes is refused.
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint8_t id = data[0];
    const std::uint8_t length = data[1];
    std::vector<std::uint8_t> out(data[2]);
    // Exact-size copies so that AddressSanitizer sees any overrun.
    const std::vector<std::uint8_t> body(data + 3, data + size);
    const auto copied = qel::CopyDobotReplyParameters(id, length, body, out);
    if (body.empty() || body[0] != id) {
        if (copied)
            std::abort();
        return 0;
    }
    if (!copied || *copied > out.size() || (*copied > 0 && *copied + 3 > body.size()))
        std::abort();
    if (length >= 2 && *copied > static_cast<std::size_t>(length - 2))
        std::abort();
    for (std::size_t i = 0; i < *copied; ++i)
        if (out[i] != body[2 + i])
            std::abort();
    return 0;
}
