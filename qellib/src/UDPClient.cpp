/*
 * Sends and receives IPv4 datagrams with blocking calls. ReceiveFrom hands the caller's buffer to
 * a ReceiveOperation, posts it to a strand and waits on its future until a datagram from the
 * wanted peer, an error or the time limit decides it. The operation borrows the client's socket
 * and lock, so the client must outlive the call. Close may come from another thread meanwhile and
 * makes the waiting receive fail.
 */
#include "qel/UDPClient.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "AsioTransfer.h"

namespace qel {

namespace {

using udp = boost::asio::ip::udp;

// Reads the leading digits and ignores what follows: "80x" gives 80, while "x80", "-1" and an
// empty text are invalid arguments.
Result<std::uint16_t> ParsePortText(std::string_view text)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return Fail(boost::system::errc::make_error_code(boost::system::errc::invalid_argument));
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    // Both tests are needed: on overflow from_chars leaves value at 0, which would pass as a port,
    // while 70000 converts without error and is caught by the comparison.
    if (ec == std::errc::result_out_of_range || value > 65535)
        return Fail(boost::system::errc::make_error_code(boost::system::errc::result_out_of_range));
    return static_cast<std::uint16_t>(value);
}

// Accepts a numeric IPv4 address, not a host name, and reports any parse failure as an invalid
// argument.
Result<boost::asio::ip::address_v4> ParseAddress(std::string_view text)
{
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address_v4(std::string(text), ec);
    if (ec)
        return Fail(boost::asio::error::invalid_argument);
    return address;
}

// One ReceiveFrom call. Receive and timer run on a strand of their own; the
// timer only cancels, and the receive's own completion delivers the time-out,
// so the result is handed over after the socket has let go of the buffer.
// The socket is touched only under its lock: a Close from another thread may
// come at any moment of the call.
struct ReceiveOperation : std::enable_shared_from_this<ReceiveOperation> {
    // The deadline is fixed here, so time spent queued before Start counts against the time-out.
    // strand must stay declared before timer, which is built from it.
    ReceiveOperation(boost::asio::io_context& context, udp::socket& s, std::mutex& sLock, udp::endpoint wanted,
                     void* buffer, std::size_t size, float timeout)
        : socket(s), socketLock(sLock), expected(wanted), data(buffer), capacity(size),
          strand(boost::asio::make_strand(context)), timer(strand, detail::DeadlineAfter(timeout))
    {
    }

    void Start()
    {
        Receive();
        auto self = shared_from_this();
        timer.async_wait([self](const boost::system::error_code& ec) {
            // An error means Decide cancelled the wait. The decided test covers a timer that had
            // already expired, with its handler queued, when the cancel came.
            if (ec || self->decided)
                return;
            // Set before cancelling, so that OnReceived can tell this cancellation from a Close.
            self->timedOut = true;
            boost::system::error_code ignored;
            const std::lock_guard lock(self->socketLock);
            if (self->socket.is_open())
                self->socket.cancel(ignored);
        });
    }

    void Receive()
    {
        auto self = shared_from_this();
        const std::lock_guard lock(socketLock);
        // The socket runs on the plain context, so the completion is bound to the strand by hand.
        // Asio does not run the handler inside this call, so the lock is free again when
        // OnReceived calls Receive. On a closed socket the receive completes with an error instead
        // of waiting.
        socket.async_receive_from(boost::asio::buffer(data, capacity), sender,
                                  boost::asio::bind_executor(strand, [self](const boost::system::error_code& ec,
                                                                            std::size_t n) { self->OnReceived(ec, n); }));
    }

    bool FromExpectedPeer() const
    {
        // An expected port of 0 accepts a datagram from any port of the peer's address.
        return sender.address() == expected.address() && (expected.port() == 0 || sender.port() == expected.port());
    }

    void OnReceived(const boost::system::error_code& ec, std::size_t n)
    {
        // Tested before ec, because the cancelled receive would otherwise be reported as aborted.
        // A datagram whose completion was still queued when the timer fired is given up as well.
        if (timedOut) {
            Decide(Fail(detail::TimedOut()));
            return;
        }
        if (ec) {
            Decide(Fail(ec));
            return;
        }
        if (!FromExpectedPeer()) {
            // The timer runs on, so strangers cannot extend the wait. Their bytes do land in the
            // caller's buffer, whose content means nothing unless the call succeeds.
            Receive(); // someone else's datagram: keep waiting for the peer's
            return;
        }
        Decide(static_cast<std::uint64_t>(n));
    }

    void Decide(Result<std::uint64_t> result)
    {
        // Reached once per operation: OnReceived either decides or starts the next receive, never
        // both. Cancelling the timer also releases the reference its handler holds.
        decided = true;
        timer.cancel();
        promise.set_value(std::move(result));
    }

    udp::socket& socket;
    std::mutex& socketLock;
    udp::endpoint expected;
    udp::endpoint sender;
    void* data;
    std::size_t capacity;
    detail::Strand strand;
    boost::asio::steady_timer timer;
    std::promise<Result<std::uint64_t>> promise;
    bool decided = false;
    bool timedOut = false;
};

} // namespace

struct UDPClient::Impl {
    explicit Impl(boost::asio::io_context& context) : socket(context), resolver(context) {}
    udp::socket socket;
    // Serialises closing against the receive's work on the socket.
    std::mutex socketLock;
    udp::resolver resolver;
    // In seconds. ReceiveFrom reads it once at its start, so a change does not affect a receive
    // already waiting.
    std::atomic<float> timeout{2.0f};
};

UDPClient::UDPClient() : impl_(std::make_unique<Impl>(GetContext())) {}

UDPClient::~UDPClient()
{
    boost::system::error_code ignored;
    const std::lock_guard lock(impl_->socketLock);
    // The error is dropped because a destructor must not throw; Close reports it instead.
    impl_->socket.close(ignored);
}

std::shared_ptr<UDPClient> UDPClient::Create()
{
    return std::shared_ptr<UDPClient>(new UDPClient());
}

Result<> UDPClient::Open()
{
    boost::system::error_code ec;
    // Fails if the socket is already open. Nothing is bound, so the system assigns a local port at
    // the first send.
    impl_->socket.open(udp::v4(), ec);
    if (ec)
        return Fail(ec);
    return {};
}

Result<> UDPClient::Open(std::string_view address, std::uint16_t /*port*/)
{
    // The address is checked for its form and then dropped; the socket opens the same way as
    // without arguments.
    if (auto parsed = ParseAddress(address); !parsed)
        return Fail(parsed.error());
    return Open();
}

Result<> UDPClient::Open(std::string_view address, std::string_view port)
{
    auto number = ParsePortText(port);
    if (!number)
        return Fail(number.error());
    return Open(address, *number);
}

// Unlike ReceiveFrom, this accepts a host name. The lookup and the send block, and the time-out
// does not apply to them.
Result<std::uint64_t> UDPClient::SendTo(std::string_view host, int port, const void* data, std::uint64_t size)
{
    boost::system::error_code ec;
    auto results = impl_->resolver.resolve(host, std::to_string(port), ec);
    if (ec)
        return Fail(ec);
    if (results.empty())
        return Fail(boost::system::errc::make_error_code(boost::system::errc::host_unreachable));
    // Sends to the first address the lookup gave; a failure is returned without trying the others.
    const std::size_t sent =
        impl_->socket.send_to(boost::asio::buffer(data, static_cast<std::size_t>(size)), *results.begin(), 0, ec);
    if (ec)
        return Fail(ec);
    return static_cast<std::uint64_t>(sent);
}

Result<std::uint64_t> UDPClient::ReceiveFrom(std::string_view host, int port, void* buffer, std::uint64_t size)
{
    if (buffer == nullptr || size == 0)
        return Fail(detail::InvalidArgument());
    auto address = ParseAddress(host);
    if (!address)
        return Fail(address.error());
    // Checked before the cast below, which would turn 65536 into 0 and so accept any port.
    if (port < 0 || port > 65535)
        return Fail(boost::system::errc::make_error_code(boost::system::errc::result_out_of_range));
    auto operation = std::make_shared<ReceiveOperation>(GetContext(), impl_->socket, impl_->socketLock,
                                                        udp::endpoint(*address, static_cast<std::uint16_t>(port)),
                                                        buffer, static_cast<std::size_t>(size), GetTimeout());
    auto future = operation->promise.get_future();
    boost::asio::post(operation->strand, [operation] { operation->Start(); });
    // Blocks until the operation decides. Called from a handler of the same context with no other
    // thread running it, this would wait for ever.
    return future.get();
}

// Closing a closed client does nothing. A receive pending in another thread completes with an
// error, which its ReceiveFrom returns.
void UDPClient::Close()
{
    boost::system::error_code ec;
    {
        const std::lock_guard lock(impl_->socketLock);
        if (!impl_->socket.is_open())
            return;
        impl_->socket.close(ec);
    }
    if (ec)
        throw boost::system::system_error(ec, "close");
}

bool UDPClient::IsOpen() const
{
    return impl_->socket.is_open();
}

float UDPClient::GetTimeout() const
{
    return impl_->timeout.load();
}

void UDPClient::SetTimeout(float seconds)
{
    impl_->timeout.store(seconds);
}

} // namespace qel
