// LIBS: rvl_device
// Any bytes as everything a Linkora V1 board answers: each read takes the
// next piece of the input, its length given by one leading byte. The driver
// connects, reads its identity and record, and walks a few cells; whatever
// the board says, nothing is read or written outside the buffers and only
// the driver's own Error escapes.
#include "RVL/Base/Error.h"
#include "RVL/Device/Scanner/Linkora/LinkoraUsb.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class FuzzPipe final : public qel::LinkoraPipe
{
public:
    FuzzPipe(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    qel::LinkoraTransfer Read(void* buffer, std::size_t count, std::chrono::nanoseconds) override
    {
        if (m_at >= m_size)
            return std::unexpected(qel::LinkoraPipeError{qel::LinkoraPipeError::Kind::TimedOut, -7, "timed out"});
        const std::size_t piece = std::min<std::size_t>(m_data[m_at++], m_size - m_at);
        // An exact-size copy so that AddressSanitizer sees any overrun.
        std::vector<std::uint8_t> reply(m_data + m_at, m_data + m_at + piece);
        m_at += piece;
        const std::size_t n = std::min(count, reply.size());
        if (n > 0)
            std::memcpy(buffer, reply.data(), n);
        return n;
    }
    qel::LinkoraTransfer Write(const void* buffer, std::size_t count, std::chrono::nanoseconds) override
    {
        std::vector<std::uint8_t> request(static_cast<const std::uint8_t*>(buffer),
                                          static_cast<const std::uint8_t*>(buffer) + count);
        return request.size();
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class FuzzUsb final : public qel::LinkoraUsb
{
public:
    FuzzUsb(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    OpenResult Open(int) override { return {true, std::make_unique<FuzzPipe>(m_data, m_size)}; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::LinkoraV1 adapter(0, std::make_shared<FuzzUsb>(data, size));
    adapter.Connect();
    try {
        adapter.QueryInfo();
    } catch (const qel::Error&) {
    }
    adapter.ReadInfoRecord();
    qel::LinkoraV1Parameters parameters;
    parameters.SetCellSelected(0, 0, true);
    parameters.SetCellSelected(41, 28, true);
    parameters.SetOrthogonal(true);
    const auto state = parameters.CreateState();
    adapter.RestoreState(state.get());
    try {
        while (adapter.NextScanPosition() == qel::ScanStatus::Moved) {
        }
    } catch (const qel::Error&) {
    }
    return 0;
}
