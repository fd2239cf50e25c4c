/*
 * Talks to one Travix board over a serial port or a TCP connection, and finds boards of both
 * sorts. Each command becomes a frame that is sent and answered through one retry loop, so the
 * methods above it only choose a command and decode its reply. Network connections hold the
 * discovery lock from before they open until after they close, which keeps broadcasts away from
 * them; serial ones don't take it. A board has to be opened before commands are sent.
 */
#include "RVL/Device/Scanner/Linkora/TravixR.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "RVL/Device/Scanner/Linkora/TravixDiscoveryLock.h"
#include "RVL/System/UuidNamespaces.h"
#include "qel/DeviceEnumeration.h"
#include "qel/Diagnostics.h"
#include "qel/Serial.h"
#include "qel/TCPStream.h"
#include "qel/UDPClient.h"

namespace qel {
namespace {

// The length is given explicitly because the text contains zero bytes, at which a plain C string
// would end.
constexpr std::string_view DiscoveryDatagram{"QEL1\0\0\0\1", 8};
// Tries per request, counting the first; inside TravixR the member function of the same name hides
// it, so it is reached there as qel::Attempts.
constexpr int Attempts = 4;

boost::system::error_code ErrorOf(const Result<std::uint64_t>& result)
{
    return result ? boost::system::error_code{} : result.error();
}

// Restores a stream's time-out however the scope is left.
class TimeoutScope
{
public:
    TimeoutScope(Stream& stream, float seconds) : m_stream(stream), m_saved(stream.GetTimeout())
    {
        m_stream.SetTimeout(seconds);
    }
    // Scopes nest: the short time-out in ReadFrame gives back the switch time-out set by Exchange,
    // not the stream's usual one.
    ~TimeoutScope() { m_stream.SetTimeout(m_saved); }
    TimeoutScope(const TimeoutScope&) = delete;
    TimeoutScope& operator=(const TimeoutScope&) = delete;

private:
    Stream& m_stream;
    float m_saved;
};

void DiscardBoth(Stream& stream)
{
    // Only a serial stream has buffers to discard here; for a TCP stream the cast gives null and
    // nothing happens.
    if (auto* serial = dynamic_cast<Serial*>(&stream))
    {
        (void)serial->DiscardInput();
        (void)serial->DiscardOutput();
    }
}

} // namespace

TravixR::TravixR() = default;

TravixR::TravixR(std::string portPath) : m_kind(Kind::Serial), m_portPath(std::move(portPath))
{
    m_stream = Serial::Create();
    m_stream->SetTimeout(m_timing.serialOpenTimeout);
}

TravixR::TravixR(std::string host, std::string port, std::uint16_t discoveryPort)
    : m_kind(Kind::Network), m_host(std::move(host)), m_port(std::move(port)), m_discoveryPort(discoveryPort)
{
    m_stream = TCPStream::Create();
    m_stream->SetTimeout(m_timing.networkTimeout);
    m_udp = UDPClient::Create();
    (void)m_udp->Open(m_host, m_discoveryPort);
}

TravixR::~TravixR()
{
    // The stream closes before the hold is given back, so a discovery can't begin while the
    // connection is still up. An exception must not leave a destructor, so closing errors are
    // swallowed.
    if (m_stream && m_stream->IsOpen())
    {
        try
        {
            m_stream->Close();
        }
        catch (const std::exception&)
        {
        }
    }
    m_stream.reset();
    ReleaseHold();
    m_udp.reset();
}

std::vector<std::unique_ptr<TravixR>> TravixR::Discover()
{
    return Discover(TravixNetwork{});
}

std::vector<std::unique_ptr<TravixR>> TravixR::Discover(const TravixNetwork& network)
{
    std::vector<std::unique_ptr<TravixR>> found;
    auto& lock = TravixDiscoveryLock::Instance();
    // Discovery never waits: with a connection open or another discovery running, the caller gets
    // an empty list.
    if (!lock.TryAcquireExclusive())
        return found;
    try
    {
        // Serial boards come first in the result, followed by the network boards in the order of
        // their replies.
        for (const auto& port : GetSerialPortPaths(UsbVendorId, UsbProductId))
            found.push_back(std::make_unique<TravixR>(os_to_utf8(port)));
        std::vector<UDPBroadcastResponse> replies;
        try
        {
            replies = UDPBroadcastAll(network.route, network.discoveryPort, DiscoveryDatagram.data(),
                                      DiscoveryDatagram.size(), TravixTiming{}.discoveryLimit);
        }
        catch (const std::exception& e)
        {
            // Without a network the serial boards are still worth returning.
            LogMessage(fmt::format("TravixR discovery: broadcast failed: {}", e.what()), LogLevel::Warning);
        }
        LogMessage(fmt::format("TravixR discovery: got {} response(s).", replies.size()), LogLevel::Information);
        for (const auto& reply : replies)
        {
            // Shorter replies are dropped, since substr(8) would throw on them.
            if (reply.data.size() < 8)
                continue;
            const std::string_view rest = std::string_view(reply.data).substr(8);
            // The name runs up to the first zero byte, or to the end if there is none. It is only
            // logged; the board is reached by the reply's address.
            const std::string name(rest.substr(0, rest.find('\0')));
            LogMessage(fmt::format("TravixR: {}", name), LogLevel::Information);
            found.push_back(std::make_unique<TravixR>(reply.address, network.streamPort, network.discoveryPort));
        }
    }
    catch (...)
    {
        // The exclusive hold has to be given back on this path too, or later connections would
        // wait forever.
        lock.ReleaseExclusive();
        throw;
    }
    lock.ReleaseExclusive();
    return found;
}

void TravixR::TakeHold()
{
    // Each object holds the lock at most once, so opening a network board again without closing it
    // first throws instead of counting twice.
    if (m_holdOwned)
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "Travix discovery hold taken twice");
    TravixDiscoveryLock::Instance().AcquireShared();
    m_holdOwned = true;
}

void TravixR::ReleaseHold()
{
    // Does nothing without a hold, so Close and the destructor may both call it, and so may serial
    // boards.
    if (!m_holdOwned)
        return;
    m_holdOwned = false;
    TravixDiscoveryLock::Instance().ReleaseShared();
}

void TravixR::SendDiscoveryDatagram()
{
    if (m_kind != Kind::Network || !m_udp)
        return;
    (void)m_udp->SendTo(m_host, m_discoveryPort, DiscoveryDatagram.data(), DiscoveryDatagram.size());
}

boost::system::error_code TravixR::Open()
{
    switch (m_kind)
    {
    case Kind::None: return make_error_code(boost::system::errc::not_connected);
    case Kind::Network:
    {
        // Taken before the first datagram; this can block while a discovery is running.
        TakeHold();
        for (int i = 0; i < 3; ++i)
        {
            SendDiscoveryDatagram();
            std::this_thread::sleep_for(m_timing.datagramGap);
        }
        auto* tcp = static_cast<TCPStream*>(m_stream.get());
        if (auto opened = tcp->Open(m_host, m_port); !opened)
        {
            // A failed connection must give the hold back here, or it would go on blocking
            // discovery.
            ReleaseHold();
            return opened.error();
        }
        return {};
    }
    case Kind::Serial:
    {
        auto* serial = static_cast<Serial*>(m_stream.get());
        // Set again because an earlier Open on this object leaves the shorter-lived serialTimeout
        // in place.
        serial->SetTimeout(m_timing.serialOpenTimeout);
        if (auto opened = serial->Open(m_portPath); !opened)
            return opened.error();
        (void)serial->SetBaudRate(115200);
        serial->SetTimeout(m_timing.serialTimeout);
        (void)serial->DiscardInput();
        (void)serial->DiscardOutput();
        std::string reply;
        // An open port doesn't prove that a board is listening, so command 'a' must be answered.
        // Whatever went wrong in the tries, the caller sees Unresponsive.
        if (Attempts(BuildTravixFrame('a', std::string_view("\0", 1)), reply))
        {
            Close();
            return MakeTravixError(TravixError::Unresponsive);
        }
        return {};
    }
    }
    return make_error_code(boost::system::errc::not_connected);
}

// Only the TCP connection runs in the background: taking the hold and the three datagrams with
// their gaps still block the caller. The hold is kept whatever the future yields, until Close or
// the destructor gives it back. Dropping the future waits for the connection attempt, as
// std::async futures do.
std::future<boost::system::error_code> TravixR::OpenAsync()
{
    if (m_kind != Kind::Network)
    {
        std::promise<boost::system::error_code> ready;
        ready.set_value(make_error_code(boost::system::errc::not_connected));
        return ready.get_future();
    }
    TakeHold();
    for (int i = 0; i < 3; ++i)
    {
        SendDiscoveryDatagram();
        std::this_thread::sleep_for(m_timing.datagramGap);
    }
    auto tcp = std::static_pointer_cast<TCPStream>(m_stream);
    // The task owns a share of the stream and copies of the host and port, so it never touches
    // this object.
    return std::async(std::launch::async, [tcp, host = m_host, port = m_port]() -> boost::system::error_code {
        auto opened = tcp->OpenAsync(host, port).get();
        return opened ? boost::system::error_code{} : opened.error();
    });
}

void TravixR::Close()
{
    if (m_kind == Kind::None)
        return;
    try
    {
        m_stream->Close();
    }
    catch (const std::exception& e)
    {
        LogMessage(fmt::format("TravixR: closing failed: {}", e.what()), LogLevel::Warning);
    }
    // Reached after a failed close as well, because the handler above only logs.
    ReleaseHold();
}

bool TravixR::IsOpen()
{
    return m_kind != Kind::None && m_stream->IsOpen();
}

// Version 5 UUIDs are derived from a name, so the same host or port path gives the same id in
// every run.
UUID TravixR::GetUUID()
{
    switch (m_kind)
    {
    case Kind::Network: return UUID::v5(ScannerIdentityNamespace(), m_host);
    case Kind::Serial: return UUID::v5(ScannerIdentityNamespace(), m_portPath);
    case Kind::None: break;
    }
    return {};
}

// Fixed answers without asking the board; the serial number is left empty.
boost::system::error_code TravixR::GetDescription(DeviceDescription& description)
{
    description.model = "TravixR";
    description.serial.clear();
    description.manufacturer = "R.U.V. Iduvozavirod";
    return {};
}

// For a serial board this checks that its port is still listed, not that the board answers. A
// network board is reported as present without a check.
boost::system::error_code TravixR::CheckConnection()
{
    if (m_kind != Kind::Serial)
        return {};
    // Paths are kept in UTF-8, so this one is converted back to compare with the system's own
    // form.
    const auto wanted = utf8_to_os(m_portPath);
    const auto ports = GetSerialPortPaths(UsbVendorId, UsbProductId);
    if (std::find(ports.begin(), ports.end(), wanted) != ports.end())
        return {};
    return make_error_code(boost::system::errc::no_such_device);
}

boost::system::error_code TravixR::ReadFrame(Stream& stream, std::array<std::uint8_t, TravixFrameCapacity>& frame,
                                             float secondByteTimeout)
{
    // A peer streaming anything but frames must not hold the caller for ever.
    std::size_t skipped = 0;
    while (true)
    {
        if (auto error = ErrorOf(stream.Read(&frame[0], 1)))
            return error;
        // Anything before STX is skipped, which lets reading resume after stray bytes, up to the
        // limit below.
        if (frame[0] == TravixStx)
            break;
        if (++skipped > MaxSkippedBytes)
            return make_error_code(boost::system::errc::timed_out);
    }
    {
        // Once STX has arrived the next byte should follow quickly, so a stray 02 costs only this
        // shorter wait.
        TimeoutScope quick(stream, secondByteTimeout);
        if (auto error = ErrorOf(stream.Read(&frame[1], 1)))
            return error;
    }
    if (auto error = ErrorOf(stream.Read(&frame[2], 1)))
        return error;
    // LEN 254 reads 256 bytes from offset 3 and fills the 259-byte buffer exactly; 255 would run
    // one byte past it.
    if (frame[2] == 255)
        return MakeTravixError(TravixError::InvalidLength);
    // LEN covers the command and payload; the two extra bytes are the checksum and ETX.
    return ErrorOf(stream.Read(&frame[3], frame[2] + 2u));
}

// Sends the whole request again after any failure, be it in writing, reading or acceptance, and
// returns the last error once the tries are used up. After a rejected frame the reply still holds
// its bytes, so it is valid only on success.
boost::system::error_code TravixR::Attempts(const std::string& request, std::string& reply)
{
    boost::system::error_code last;
    std::array<std::uint8_t, TravixFrameCapacity> frame{};
    for (int attempt = 0; attempt < qel::Attempts; ++attempt)
    {
        // The pause comes between tries, so a first success costs no delay.
        if (attempt > 0)
            std::this_thread::sleep_for(m_timing.attemptGap);
        if ((last = ErrorOf(m_stream->Write(request.data(), request.size()))))
            continue;
        if ((last = ReadFrame(*m_stream, frame, m_timing.secondByteTimeout)))
            continue;
        reply.assign(reinterpret_cast<const char*>(frame.data()), frame[2] + 5u);
        if (IsAcceptedTravixReply(request, reply))
            return {};
        last = MakeTravixError(TravixError::BadEcho);
    }
    return last;
}

boost::system::error_code TravixR::Exchange(char command, std::string_view payload, std::string& reply)
{
    if (m_kind == Kind::None || !m_stream->IsOpen())
        return make_error_code(boost::system::errc::not_connected);
    const std::string request = BuildTravixFrame(command, payload);
    // For these commands, input left from an earlier exchange is dropped first, so a late reply on
    // a serial line isn't taken for the answer.
    if (command == '0' || command == 'j' || command == 'k')
        DiscardBoth(*m_stream);
    if (command == '0')
    {
        // Switching runs under its own time-out, restored on return.
        TimeoutScope slow(*m_stream, m_timing.switchTimeout);
        return Attempts(request, reply);
    }
    return Attempts(request, reply);
}

boost::system::error_code TravixR::QueryInfo(std::uint16_t& hardwareId)
{
    std::string reply;
    if (auto error = Exchange('c', std::string_view("\0\0", 2), reply))
        return error;
    return DecodeTravixInfoReply(reply, hardwareId);
}

boost::system::error_code TravixR::ReadIdentity(TravixIdentity& identity)
{
    std::string reply;
    if (auto error = Exchange('6', std::string_view("\0\0\0\0", 4), reply))
        return error;
    return DecodeTravixIdentityReply(reply, identity);
}

// The wire order differs from the argument order: the sub-index goes before the count, both
// little-endian. Sub-index 300 of 16384 is sent as 2C 01 00 40.
boost::system::error_code TravixR::SwitchProbe(std::uint8_t row, std::uint8_t column, std::uint16_t count,
                                               std::uint16_t subIndex, std::uint8_t shift)
{
    const char payload[7] = {static_cast<char>(row),          static_cast<char>(column),
                             static_cast<char>(subIndex & 0xFF), static_cast<char>(subIndex >> 8),
                             static_cast<char>(count & 0xFF),    static_cast<char>(count >> 8),
                             static_cast<char>(shift)};
    std::string reply;
    return Exchange('0', std::string_view(payload, sizeof payload), reply);
}

// Without a payload LEN is 1, and the frame is 02 00 01 6A 6B 03. The reply only has to be
// accepted; its content is not used.
boost::system::error_code TravixR::StartScan()
{
    std::string reply;
    return Exchange('j', {}, reply);
}

// Works like StartScan with command 'k', so the stream must still be open when the scan ends.
boost::system::error_code TravixR::EndScan()
{
    std::string reply;
    return Exchange('k', {}, reply);
}

} // namespace qel
