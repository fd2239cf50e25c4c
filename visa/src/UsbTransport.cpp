/*
 * Finds usbtmc instruments through udev and moves bytes to and from them with read, write and
 * ioctl calls on the device node. Open scans the devices afresh, takes the first match and wraps
 * its descriptor in a transport that owns it until destruction. A transfer first passes its
 * time-out to the driver, and a read its termination character too; the last accepted values are
 * remembered, so unchanged settings cost no ioctl. A cancel stays in force in the driver until
 * ResetCancel, which therefore has to run before the next transfer.
 */
#include "UsbTransport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <fcntl.h>
#include <libudev.h>
#include <linux/usb/tmc.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qel::visa {

namespace {

// The driver refuses shorter time-outs.
constexpr std::uint32_t MinDriverTimeoutMs = 100;

std::optional<std::uint16_t> HexAttribute(udev_device* dev, const char* name)
{
    const char* text = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    // No digits leaves end at text. Characters after the digits are tolerated: "0042" and "0042\n"
    // both give 0x42.
    if (end == text || v > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

ViStatus StatusOfErrno(int error)
{
    switch (error)
    {
    case ETIMEDOUT: return VI_ERROR_TMO;
    // VI_ERROR_ABORT is the status that Transport promises for a cancelled transfer.
    case ECANCELED: return VI_ERROR_ABORT;
    case ENODEV:
    case ESHUTDOWN: return VI_ERROR_CONN_LOST;
    default: return VI_ERROR_IO;
    }
}

} // namespace

std::string UsbDevice::ResourceName() const
{
    // Devices without a serial number get a stand-in that open accepts too.
    std::string s = serial.empty() ? std::string("NONE") : serial;
    // Interface 0 is left out of the name. With ids 0x1234 and 0x42, no serial and interface 1,
    // the result is USB0::0x1234::0x0042::NONE::1::INSTR.
    if (interfaceNumber && *interfaceNumber != 0)
        return fmt::format("USB0::0x{:04X}::0x{:04X}::{}::{}::INSTR", vendor, product, s, *interfaceNumber);
    return fmt::format("USB0::0x{:04X}::0x{:04X}::{}::INSTR", vendor, product, s);
}

std::vector<UsbDevice> ListUsbDevices()
{
    std::vector<UsbDevice> found;
    udev* ctx = udev_new();
    if (!ctx)
        return found;
    udev_enumerate* en = udev_enumerate_new(ctx);
    if (en)
    {
        udev_enumerate_add_match_subsystem(en, "usbmisc");
        udev_enumerate_add_match_sysname(en, "usbtmc*");
        udev_enumerate_scan_devices(en);
        for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e))
        {
            udev_device* dev = udev_device_new_from_syspath(ctx, udev_list_entry_get_name(e));
            if (!dev)
                continue;
            const char* node = udev_device_get_devnode(dev);
            // Parent devices are borrowed from dev and must not be unreferenced. They and their
            // attribute strings live only as long as dev, so the strings are copied into d before
            // the unref below.
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
            udev_device* intf = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
            auto vendor = HexAttribute(usb, "idVendor");
            auto product = HexAttribute(usb, "idProduct");
            if (node && vendor && product)
            {
                UsbDevice d;
                d.vendor = *vendor;
                d.product = *product;
                if (const char* s = udev_device_get_sysattr_value(usb, "serial"))
                    d.serial = s;
                if (auto n = HexAttribute(intf, "bInterfaceNumber"))
                    d.interfaceNumber = *n;
                d.node = node;
                found.push_back(std::move(d));
            }
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    udev_unref(ctx);
    return found;
}

ViStatus UsbTransport::Open(std::uint16_t vendor, std::uint16_t product, const std::string& serial,
                            std::optional<int> interfaceNumber, std::unique_ptr<Transport>& out)
{
    for (const UsbDevice& d : ListUsbDevices())
    {
        if (d.vendor != vendor || d.product != product)
            continue;
        bool serialMatches = d.serial.empty() ? ::strcasecmp(serial.c_str(), "NONE") == 0
                                              : ::strcasecmp(serial.c_str(), d.serial.c_str()) == 0;
        if (!serialMatches)
            continue;
        // Without a requested interface, the first listed one matches. A device whose interface is
        // unknown counts as interface 0, in line with ResourceName, which omits both.
        if (interfaceNumber && d.interfaceNumber.value_or(0) != *interfaceNumber)
            continue;
        int fd = ::open(d.node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return errno == EBUSY ? VI_ERROR_IO : VI_ERROR_RSRC_NFOUND;
        // The constructor is private, so std::make_unique cannot reach it.
        out.reset(new UsbTransport(fd));
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

UsbTransport::UsbTransport(int fd) : m_fd(fd) {}

UsbTransport::~UsbTransport()
{
    ::close(m_fd);
}

void UsbTransport::ApplyTimeout(const Deadline& deadline)
{
    int left = deadline.RemainingForPoll();
    // No deadline (-1) becomes the largest signed 32-bit value, about 24.8 days. With 30 ms left
    // the driver gets 100, so a transfer can outlast its deadline by up to that minimum.
    std::uint32_t ms = left < 0 ? 0x7FFFFFFFu : std::max<std::uint32_t>(MinDriverTimeoutMs, static_cast<std::uint32_t>(left));
    if (m_driverTimeout == ms)
        return;
    // Remembered only on success, so a refused value is tried again at the next transfer.
    if (::ioctl(m_fd, USBTMC_IOCTL_SET_TIMEOUT, &ms) == 0)
        m_driverTimeout = ms;
}

void UsbTransport::ApplyTermChar(const ReadEnd& end)
{
    std::pair<unsigned char, bool> wanted{end.termChar, end.termCharEnabled};
    // An unset m_termChar equals no pair, so the first read always configures the driver.
    if (m_termChar == wanted)
        return;
    usbtmc_termchar tc{end.termChar, static_cast<__u8>(end.termCharEnabled ? 1 : 0)};
    // Devices without termination-character support refuse this; they still
    // end their messages, and the read then stops at the end of the message.
    if (::ioctl(m_fd, USBTMC_IOCTL_CONFIG_TERMCHAR, &tc) == 0)
        m_termChar = wanted;
}

ViStatus UsbTransport::Read(unsigned char* buffer, std::size_t count, const ReadEnd& end, const Deadline& deadline,
                            Waiting /*waiting*/, std::size_t& returned)
{
    returned = 0;
    ApplyTermChar(end);
    ApplyTimeout(deadline);
    ssize_t n;
    do
        n = ::read(m_fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return StatusOfErrno(errno);
    returned = static_cast<std::size_t>(n);
    // read() gives only a count, so the reason for stopping is inferred from the last byte. This
    // test precedes the count test: "abc\n" read with count 4 reports the termination character,
    // not a full buffer.
    if (returned > 0 && end.termCharEnabled && buffer[returned - 1] == end.termChar)
        return VI_SUCCESS_TERM_CHAR;
    if (returned == count)
        return VI_SUCCESS_MAX_CNT;
    return VI_SUCCESS;
}

ViStatus UsbTransport::Write(const unsigned char* buffer, std::size_t count, const Deadline& deadline,
                             std::size_t& returned)
{
    returned = 0;
    ApplyTimeout(deadline);
    ssize_t n;
    do
        n = ::write(m_fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return StatusOfErrno(errno);
    returned = static_cast<std::size_t>(n);
    return VI_SUCCESS;
}

ViStatus UsbTransport::Clear()
{
    return ::ioctl(m_fd, USBTMC_IOCTL_CLEAR) == 0 ? VI_SUCCESS : VI_ERROR_IO;
}

ViStatus UsbTransport::Flush(ViUInt16 mask)
{
    // Other mask bits need no work, since this class keeps no buffers of its own.
    if (mask & VI_READ_BUF_DISCARD)
        ::ioctl(m_fd, USBTMC_IOCTL_ABORT_BULK_IN);
    return VI_SUCCESS;
}

void UsbTransport::Cancel()
{
    // Ends transfers that wait in the driver; one that is already inside a
    // blocking read still ends at the latest at its time-out.
    m_cancelled = true;
    ::ioctl(m_fd, USBTMC_IOCTL_CANCEL_IO);
}

void UsbTransport::ResetCancel()
{
    // The driver stays cancelled until cleaned up; without a cancel there
    // is nothing to clean.
    if (m_cancelled.exchange(false))
        ::ioctl(m_fd, USBTMC_IOCTL_CLEANUP_IO);
}

void UsbTransport::Shutdown()
{
    // The descriptor stays open until the destructor, so a transfer still ending on another thread
    // does not have it closed here.
    Cancel();
}

} // namespace qel::visa
