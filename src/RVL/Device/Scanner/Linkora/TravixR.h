#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

#include "RVL/Device/Scanner/Linkora/TravixFrame.h"
#include "qel/Device.h"
#include "qel/UDPBroadcast.h"

namespace qel {

class Stream;
class UDPClient;

// Waits and time-outs of the exchange; the defaults are the board's.
struct TravixTiming
{
    std::chrono::milliseconds attemptGap{200};
    std::chrono::milliseconds datagramGap{50};
    float serialOpenTimeout = 0.5f;
    float serialTimeout = 0.2f;
    float networkTimeout = 3.0f;
    float switchTimeout = 5.0f;
    float secondByteTimeout = 0.01f;
    float discoveryLimit = 2.5f;
};

// Where discovery looks: the broadcast route and the two ports.
struct TravixNetwork
{
    UDPBroadcastRoute route;
    std::uint16_t discoveryPort = 9761;
    std::string streamPort = "9760";
};

// The transport to a Travix R scanner board over a USB serial port or the
// network: short frames named by one command character, each tried up to
// four times. Nothing here throws on a device failure; errors come back as
// codes.
class TravixR final : public Device
{
public:
    enum class Kind
    {
        None,
        Network,
        Serial,
    };

    static constexpr std::uint16_t UsbVendorId = 0x04D8;
    static constexpr std::uint16_t UsbProductId = 0x00DF;
    // Bytes before a frame's STX that a read drops before it gives up.
    static constexpr std::size_t MaxSkippedBytes = 512;

    TravixR();
    explicit TravixR(std::string portPath);
    TravixR(std::string host, std::string port, std::uint16_t discoveryPort = 9761);
    ~TravixR() override;
    TravixR(const TravixR&) = delete;
    TravixR& operator=(const TravixR&) = delete;

    // Serial ports of the board first, then every network board that answers
    // the broadcast. Empty while a network scanner is open or another
    // discovery runs.
    static std::vector<std::unique_ptr<TravixR>> Discover();
    static std::vector<std::unique_ptr<TravixR>> Discover(const TravixNetwork& network);

    std::future<boost::system::error_code> OpenAsync() override;
    boost::system::error_code Open() override;
    void Close() override;
    bool IsOpen() override;
    UUID GetUUID() override;
    boost::system::error_code GetDescription(DeviceDescription& description) override;
    boost::system::error_code CheckConnection() override;

    boost::system::error_code QueryInfo(std::uint16_t& hardwareId);
    boost::system::error_code ReadIdentity(TravixIdentity& identity);
    boost::system::error_code SwitchProbe(std::uint8_t row, std::uint8_t column, std::uint16_t count,
                                          std::uint16_t subIndex, std::uint8_t shift);
    boost::system::error_code StartScan();
    boost::system::error_code EndScan();

    // One reply frame, skipping whatever precedes its STX (up to
    // MaxSkippedBytes, then timed_out).
    static boost::system::error_code ReadFrame(Stream& stream, std::array<std::uint8_t, TravixFrameCapacity>& frame,
                                               float secondByteTimeout = 0.01f);

    void SetTiming(const TravixTiming& timing) { m_timing = timing; }
    Kind GetKind() const noexcept { return m_kind; }
    const std::string& GetHost() const noexcept { return m_host; }
    const std::string& GetPortPath() const noexcept { return m_portPath; }

private:
    // The accepted reply to a command, or the last attempt's failure.
    boost::system::error_code Exchange(char command, std::string_view payload, std::string& reply);
    boost::system::error_code Attempts(const std::string& request, std::string& reply);
    void SendDiscoveryDatagram();
    void TakeHold();
    void ReleaseHold();

    Kind m_kind = Kind::None;
    std::string m_host;
    std::string m_port;
    std::uint16_t m_discoveryPort = 9761;
    std::shared_ptr<UDPClient> m_udp;
    bool m_holdOwned = false;
    std::string m_portPath;
    std::shared_ptr<Stream> m_stream;
    TravixTiming m_timing;
};

} // namespace qel
