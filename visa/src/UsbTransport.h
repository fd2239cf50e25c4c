#pragma once

#include "Transport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::visa {

// A usbtmc device as the system lists it.
struct UsbDevice
{
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
    std::optional<int> interfaceNumber;
    std::string node; // the device node that udev names, e.g. /dev/usbtmc0

    std::string ResourceName() const;
};

// Every usbtmc device present now, from udev.
std::vector<UsbDevice> ListUsbDevices();

// USB instruments through the kernel usbtmc driver.
class UsbTransport final : public Transport
{
public:
    // Opens the device that udev lists for the ids and serial; the node
    // path always comes from udev, never from the resource text.
    static ViStatus Open(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                         std::optional<int> interfaceNumber, std::unique_ptr<Transport>& out);
    ~UsbTransport() override;

    ViStatus Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                  Waiting waiting, std::size_t& returned) override;
    ViStatus Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                   std::size_t& returned) override;
    ViStatus Clear() override;
    ViStatus Flush(ViUInt16 mask) override;
    void Cancel() override;
    void ResetCancel() override;
    void Shutdown() override;

private:
    explicit UsbTransport(int fd);
    void ApplyTermChar(const ReadEnd& end);
    void ApplyTimeout(const Deadline& deadline);

    int m_fd;
    std::atomic<bool> m_cancelled{false};
    std::optional<std::uint32_t> m_driverTimeout;
    std::optional<std::pair<unsigned char, bool>> m_termChar;
};

} // namespace qel::visa
