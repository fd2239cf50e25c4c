#pragma once

#include "RVL/Visa/Connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qel {

class Serial;

// A connection over a serial port. Never throws: failures read as 0 bytes
// or false.
class SerialConnection : public Connection
{
public:
    SerialConnection(std::string path, std::int32_t baudRate);
    ~SerialConnection() override;

    std::size_t Write(const void* data, std::size_t size) override;
    // Fills the whole buffer or yields 0: a read that does not fill it in
    // time (or fails) drops what it took, and the next read gets what
    // follows. Draining stale input relies on this.
    std::size_t Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout) override;
    // Byte by byte, since a port read either fills its whole buffer or
    // yields nothing: a reply shorter than a piece would otherwise be lost.
    std::string ReadAll(std::chrono::nanoseconds timeout) override;
    bool Open() override;
    void Close() override;
    bool IsOpen() override;
    bool IsReachable() override;

private:
    std::string m_path;
    std::int32_t m_baudRate;
    std::shared_ptr<Serial> m_stream;
};

} // namespace qel
