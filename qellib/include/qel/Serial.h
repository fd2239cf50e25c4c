#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/Stream.h"

namespace qel {

// A serial port as a stream. Open puts the line in a known state: 9600 baud,
// 8 data bits, no parity, one stop bit, no flow control, and takes the port
// for this process alone.
class QEL_API Serial final : public Stream {
public:
    // A new, closed port; throws when the library context is not initialised.
    static std::shared_ptr<Serial> Create();
    ~Serial() override;

    // A name without "/" is a device in /dev ("ttyUSB0"); anything else is a path.
    Result<> Open(std::string_view port);
    Result<> SetBaudRate(std::uint64_t rate);
    // 0 when the rate cannot be read (for example on a closed port).
    std::uint64_t GetBaudRate() const;
    // Empty what waits in the receive or transmit buffer; errc::not_connected
    // on a closed port. Pending transfers go on.
    Result<> DiscardInput();
    Result<> DiscardOutput();

    bool IsOpen() const override;
    // Throws boost::system::system_error ("close") when the system refuses;
    // the port counts as closed all the same.
    void Close() override;
    float GetTimeout() const override;
    void SetTimeout(float seconds) override;

    using Stream::Write;
    using Stream::WriteAsync;
    Result<std::uint64_t> Write(const void* data, std::uint64_t size) override;
    Result<std::uint64_t> Read(void* buffer, std::uint64_t size) override;
    Result<std::string> ReadUntil(char delimiter) override;
    FutureResult<std::uint64_t> WriteAsync(const void* data, std::uint64_t size) override;
    FutureResult<std::uint64_t> ReadAsync(void* buffer, std::uint64_t size) override;
    FutureResult<std::string> ReadUntilAsync(char delimiter) override;

private:
    Serial();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The serial ports of USB adapters (/dev/ttyUSB*, /dev/ttyACM*), in name order.
QEL_API std::vector<std::string> GetSerialPorts();

} // namespace qel
