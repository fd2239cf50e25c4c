#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"

namespace qel {

class LinkoraPipe;
class LinkoraUsb;

// A Travix scanner driven through the first-generation Linkora adapter
// board: one USB pipe, one switch command per selected cell of the fixed
// 42 x 29 grid.
class LinkoraV1 : public Scanner
{
public:
    static constexpr std::chrono::milliseconds TransferTimeout{500};
    // The board type of an adapter seated on its scanner.
    static constexpr std::int32_t ExpectedBoardType = 45;
    static constexpr std::uint32_t MaxRecordLength = 2048;
    static constexpr std::uint32_t ChunkSize = 32;

    explicit LinkoraV1(int deviceIndex);
    LinkoraV1(int deviceIndex, std::shared_ptr<LinkoraUsb> usb);
    ~LinkoraV1() override;

    int GetDeviceIndex() const noexcept { return m_deviceIndex; }

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    void QueryInfo() override;

    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override;
    int GetPhase() override;
    std::optional<CellId> GetCellId() override;
    ScannerState* GetState() override { return &m_state; }
    const ScannerState* GetState() const override { return &m_state; }
    void RestoreState(const ScannerState* state) override;

    bool QueryHardwareId(std::uint16_t& id);
    // The board's identity text, deciphered; empty on any failure.
    std::string ReadInfoRecord();

    // Never throw: failures are logged and move 0 bytes.
    std::size_t Read(void* buffer, std::size_t count, std::chrono::nanoseconds timeout);
    std::size_t Write(const void* buffer, std::size_t count, std::chrono::nanoseconds timeout);

private:
    // One request and its reply of a fixed size; true when the whole
    // request went out, the whole reply came back and it echoes the command.
    bool Exchange(const unsigned char* request, std::size_t requestSize, unsigned char* reply,
                  std::size_t replySize);

    int m_deviceIndex;
    std::shared_ptr<LinkoraUsb> m_usb;
    std::unique_ptr<LinkoraPipe> m_pipe;
    LinkoraV1State m_state;
};

} // namespace qel
