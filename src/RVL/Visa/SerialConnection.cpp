/*
 * Adapts a serial stream to the connection interface, turning failed results into zero bytes or
 * false. The stream is created with the connection and serves it until destruction; reads and
 * writes on a closed port return before touching it.
 */
#include "RVL/Visa/SerialConnection.h"

#include "qel/Serial.h"

namespace qel {

SerialConnection::SerialConnection(std::string path, std::int32_t baudRate)
    : m_path(std::move(path)), m_baudRate(baudRate), m_stream(Serial::Create())
{
}

SerialConnection::~SerialConnection()
{
    Close();
}

bool SerialConnection::Open()
{
    m_stream->SetTimeout(1.0f);
    if (!m_stream->Open(m_path))
        return false;
    // The sign is tested before the cast, which would turn a negative rate into a huge one.
    return m_baudRate > 0 && m_stream->SetBaudRate(static_cast<std::uint64_t>(m_baudRate)).has_value();
}

void SerialConnection::Close()
{
    try
    {
        m_stream->Close();
    }
    catch (...)
    {
        // The port counts as closed all the same.
    }
}

bool SerialConnection::IsOpen()
{
    return m_stream->IsOpen();
}

bool SerialConnection::IsReachable()
{
    // Answers without asking the device, so a true here does not show that anything is connected.
    return true;
}

std::size_t SerialConnection::Write(const void* data, std::size_t size)
{
    if (!IsOpen())
        return 0;
    auto written = m_stream->Write(data, size);
    return written ? static_cast<std::size_t>(*written) : 0;
}

std::size_t SerialConnection::Read(void* buffer, std::size_t capacity, std::chrono::nanoseconds timeout)
{
    if (!IsOpen())
        return 0;
    // The stream takes seconds: 250,000,000 ns become 0.25. This replaces the one second set in
    // Open.
    m_stream->SetTimeout(static_cast<float>(static_cast<double>(timeout.count()) / 1e9));
    auto read = m_stream->Read(buffer, capacity);
    return read ? static_cast<std::size_t>(*read) : 0;
}

std::string SerialConnection::ReadAll(std::chrono::nanoseconds timeout)
{
    return ReadPieces(1, timeout);
}

} // namespace qel
