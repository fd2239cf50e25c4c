#include "qel/Serial.h"

#include <algorithm>
#include <filesystem>

#include <sys/ioctl.h>
#include <termios.h>

#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/serial_port.hpp>

#include "AsioStreamForwarding.h"
#include "AsioTransfer.h"
#include "qel/Diagnostics.h"

namespace qel {

using boost::asio::serial_port_base;

namespace {

boost::system::error_code LastSystemError()
{
    return {errno, boost::system::system_category()};
}

} // namespace

// The port is opened and configured as a serial port, then moved into a
// plain descriptor, which can be parked between asynchronous transfers
// (see AsioTransfer.h); its line settings are then made on the descriptor
// as the serial port makes them.
struct Serial::Impl : detail::AsioStream<boost::asio::posix::stream_descriptor> {
    using AsioStream::AsioStream;

    template <class Option>
    void SetOption(const Option& option, boost::system::error_code& ec)
    {
        const int fd = guarded.HandleLocked();
        termios mode{};
        if (::tcgetattr(fd, &mode) != 0) {
            ec = LastSystemError();
            return;
        }
        ec.clear();
        option.store(mode, ec);
        if (ec)
            return;
        if (::tcsetattr(fd, TCSANOW, &mode) != 0)
            ec = LastSystemError();
    }

    template <class Option>
    void GetOption(Option& option, boost::system::error_code& ec) const
    {
        termios mode{};
        if (::tcgetattr(guarded.HandleLocked(), &mode) != 0) {
            ec = LastSystemError();
            return;
        }
        ec.clear();
        option.load(mode, ec);
    }

    // Empties the receive (TCIFLUSH) or transmit (TCOFLUSH) buffer.
    Result<> Discard(int queue)
    {
        std::lock_guard guard(ioLock);
        if (!guarded.IsOpenLocked())
            return Fail(boost::system::errc::make_error_code(boost::system::errc::not_connected));
        if (::tcflush(guarded.HandleLocked(), queue) != 0)
            return Fail(LastSystemError());
        // Bytes kept after a ReadUntil delimiter were received and not read
        // yet: they are stale input like the rest.
        if (queue == TCIFLUSH)
            leftover.Clear();
        return {};
    }
};

Serial::Serial() : impl_(std::make_unique<Impl>(GetContext())) {}

Serial::~Serial() = default;

std::shared_ptr<Serial> Serial::Create()
{
    return std::shared_ptr<Serial>(new Serial());
}

Result<> Serial::Open(std::string_view port)
{
    std::lock_guard guard(impl_->ioLock);
    if (impl_->guarded.IsOpenLocked())
        return Fail(boost::asio::error::already_open);
    boost::asio::serial_port io(impl_->io.get_executor());
    std::string device(port);
    if (device.find('/') == std::string::npos)
        device.insert(0, "/dev/");

    boost::system::error_code ec;
    io.open(device, ec);
    if (ec)
        return Fail(ec);
    // Another process that opens the port while we hold it gets EBUSY.
    if (::ioctl(io.native_handle(), TIOCEXCL) != 0)
        ec = LastSystemError();
    if (!ec)
        io.set_option(serial_port_base::baud_rate(9600), ec);
    if (!ec)
        io.set_option(serial_port_base::character_size(8), ec);
    if (!ec)
        io.set_option(serial_port_base::parity(serial_port_base::parity::none), ec);
    if (!ec)
        io.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), ec);
    if (ec) {
        boost::system::error_code ignored;
        io.close(ignored);
        return Fail(ec);
    }
    // Some adapters refuse to change flow control; the port works without it.
    io.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), ec);

    // The same open port under a second descriptor; closing the serial
    // port object then takes its own out of the reactor.
    const int fd = ::dup(io.native_handle());
    ec = fd < 0 ? LastSystemError() : boost::system::error_code();
    boost::system::error_code ignored;
    io.close(ignored);
    if (!ec) {
        impl_->io.assign(fd, ec);
        if (ec)
            ::close(fd);
    }
    if (ec)
        return Fail(ec);
    impl_->guarded.AdoptLocked();
    impl_->leftover.Clear();
    return {};
}

Result<> Serial::SetBaudRate(std::uint64_t rate)
{
    boost::system::error_code ec;
    std::lock_guard guard(impl_->ioLock);
    impl_->SetOption(serial_port_base::baud_rate(static_cast<unsigned>(rate)), ec);
    if (ec)
        return Fail(ec);
    return {};
}

std::uint64_t Serial::GetBaudRate() const
{
    serial_port_base::baud_rate rate(0);
    boost::system::error_code ec;
    std::lock_guard guard(impl_->ioLock);
    impl_->GetOption(rate, ec);
    return ec ? 0 : rate.value();
}

Result<> Serial::DiscardInput()
{
    return impl_->Discard(TCIFLUSH);
}

Result<> Serial::DiscardOutput()
{
    return impl_->Discard(TCOFLUSH);
}

QEL_FORWARD_ASIO_STREAM_OPERATIONS(Serial)

std::vector<std::string> GetSerialPorts()
{
    std::vector<std::string> ports;
    std::error_code ec;
    std::filesystem::directory_iterator it("/dev", ec);
    if (ec) {
        LogMessage("Error querying serial ports. Serial devices may not be available.", LogLevel::Error);
        return ports;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM"))
            ports.push_back(it->path().string());
        if (ec)
            break;
    }
    // Kind first, then number: ttyUSB2 before ttyUSB10.
    auto key = [](const std::string& path) {
        const auto digits = path.find_last_not_of("0123456789") + 1;
        return std::pair(path.substr(0, digits), std::stoul("0" + path.substr(digits)));
    };
    std::sort(ports.begin(), ports.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return ports;
}

} // namespace qel
