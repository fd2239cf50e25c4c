#include "qel/TCPStream.h"

#include <atomic>
#include <mutex>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "AsioStreamForwarding.h"
#include "AsioTransfer.h"

namespace qel {

namespace {
constexpr float OpenLimitSeconds = 5.0f;
}

struct TCPStream::Impl : detail::AsioStream<boost::asio::ip::tcp::socket> {
    using AsioStream::AsioStream;

    // With the I/O lock held, on an open socket. A socket that refuses keeps
    // the system's default: the stream works all the same.
    void ApplyNoDelayLocked()
    {
        boost::system::error_code ignored;
        io.set_option(boost::asio::ip::tcp::no_delay(noDelay.load()), ignored);
    }

    std::atomic<bool> noDelay{false};
};

// One OpenAsync call. Its handlers run on a strand of their own, so the
// resolution, the connection attempts and the time limit never overlap.
struct TCPOpenOperation : std::enable_shared_from_this<TCPOpenOperation> {
    using tcp = boost::asio::ip::tcp;

    TCPOpenOperation(boost::asio::io_context& context, std::shared_ptr<TCPStream> owner, std::string_view hostText,
                     std::string_view portText)
        : stream(std::move(owner)), host(hostText), port(portText), strand(boost::asio::make_strand(context)),
          resolver(strand), timer(strand, detail::DeadlineAfter(OpenLimitSeconds))
    {
    }

    // The stream's socket; used only while holding the stream's I/O lock.
    tcp::socket& Socket() { return stream->impl_->io; }
    std::mutex& SocketLock() { return stream->impl_->ioLock; }

    void Start()
    {
        boost::system::error_code ec;
        {
            std::lock_guard guard(SocketLock());
            Socket().remote_endpoint(ec);
        }
        if (!ec) {
            Decide(boost::asio::error::already_connected);
            return;
        }
        auto self = shared_from_this();
        resolver.async_resolve(host, port, [self](const boost::system::error_code& ec, tcp::resolver::results_type r) {
            self->OnResolved(ec, std::move(r));
        });
        timer.async_wait([self](const boost::system::error_code& ec) { self->OnTimer(ec); });
    }

    void OnResolved(const boost::system::error_code& ec, tcp::resolver::results_type results)
    {
        if (decided)
            return; // a late lookup must not touch the socket the caller owns again
        if (ec) {
            Decide(ec);
            return;
        }
        if (results.empty()) {
            Decide(boost::system::errc::make_error_code(boost::system::errc::host_unreachable));
            return;
        }
        endpoints.assign(results.begin(), results.end());
        TryEndpoint(0);
    }

    void TryEndpoint(std::size_t index)
    {
        const tcp::endpoint endpoint = endpoints[index].endpoint();
        boost::system::error_code ec;
        {
            std::lock_guard guard(SocketLock());
            auto& socket = Socket();
            // A socket whose earlier attempt failed cannot connect again: start afresh.
            if (socket.is_open())
                socket.close(ec);
            socket.open(endpoint.protocol(), ec);
            stream->impl_->guarded.NewConnectionLocked();
            if (!ec && stream->impl_->noDelay.load())
                stream->impl_->ApplyNoDelayLocked();
            if (!ec) {
                connecting = true;
                auto self = shared_from_this();
                // The socket belongs to the stream, not to this call's strand:
                // bind the completion to the strand explicitly.
                socket.async_connect(endpoint,
                                     boost::asio::bind_executor(strand, [self, index](const boost::system::error_code& ec) {
                                         self->connecting = false;
                                         self->OnConnected(index, ec);
                                     }));
                return;
            }
        }
        OnConnected(index, ec);
    }

    void OnConnected(std::size_t index, const boost::system::error_code& ec)
    {
        if (timedOut) {
            Decide(boost::system::errc::make_error_code(boost::system::errc::timed_out));
            return;
        }
        if (decided)
            return;
        if (ec && index + 1 < endpoints.size()) {
            TryEndpoint(index + 1);
            return;
        }
        Decide(ec);
    }

    void OnTimer(const boost::system::error_code& ec)
    {
        if (ec || decided || timedOut)
            return;
        resolver.cancel();
        if (connecting) {
            // Deliver once the attempt has let go of the socket.
            timedOut = true;
            boost::system::error_code ignored;
            std::lock_guard guard(SocketLock());
            Socket().cancel(ignored);
            return;
        }
        Decide(boost::system::errc::make_error_code(boost::system::errc::timed_out));
    }

    void Decide(const boost::system::error_code& ec)
    {
        decided = true;
        timer.cancel();
        if (ec) {
            promise.set_value(Fail(ec));
            return;
        }
        // A new connection: nothing an earlier one left, or leaves late, is its.
        stream->impl_->leftover.Clear();
        promise.set_value({});
    }

    std::shared_ptr<TCPStream> stream;
    std::string host;
    std::string port;
    detail::Strand strand;
    tcp::resolver resolver;
    boost::asio::steady_timer timer;
    std::vector<tcp::resolver::results_type::value_type> endpoints;
    std::promise<Result<>> promise;
    bool decided = false;
    bool connecting = false;
    bool timedOut = false;
};

TCPStream::TCPStream() : impl_(std::make_unique<Impl>(GetContext())) {}

TCPStream::~TCPStream() = default;

std::shared_ptr<TCPStream> TCPStream::Create()
{
    return std::shared_ptr<TCPStream>(new TCPStream());
}

void TCPStream::SetNoDelay(bool noDelay)
{
    impl_->noDelay.store(noDelay);
    std::lock_guard guard(impl_->ioLock);
    if (impl_->io.is_open())
        impl_->ApplyNoDelayLocked();
}

Result<> TCPStream::Open(std::string_view host, std::string_view port)
{
    return OpenAsync(host, port).get();
}

FutureResult<> TCPStream::OpenAsync(std::string_view host, std::string_view port)
{
    auto self = std::static_pointer_cast<TCPStream>(shared_from_this());
    auto operation = std::make_shared<TCPOpenOperation>(GetContext(), std::move(self), host, port);
    auto future = operation->promise.get_future();
    boost::asio::post(operation->strand, [operation] { operation->Start(); });
    return future;
}

QEL_FORWARD_ASIO_STREAM_OPERATIONS(TCPStream)

} // namespace qel
