/*
 * Sends one request from a separate socket per local IPv4 address and gathers the replies that
 * arrive within a time limit. UDPBroadcastAll opens and binds the sockets, posts the sending and
 * the timer to one strand, then blocks on a future per socket. Each socket keeps a receive pending
 * until the timer closes it; the failed receive then fulfils that socket's promise. When all
 * promises are fulfilled the replies are collected, so the strand and the caller never use them at
 * once. The process-wide route is copied under a lock before a broadcast starts.
 */
#include "qel/UDPBroadcast.h"

#include <array>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "AsioTransfer.h"

namespace qel {

namespace {

using udp = boost::asio::ip::udp;

// Datagrams longer than this are cut: the receive fills the buffer and the rest is lost.
constexpr std::size_t ReplyCapacity = 2048;

// Held by pointer, because a pending receive writes into sender and buffer and so needs them at a
// fixed address. The socket is built on the strand, which makes the strand the default executor of
// its handlers.
struct BroadcastEntry {
    explicit BroadcastEntry(const detail::Strand& strand) : socket(strand) {}
    udp::socket socket;
    std::vector<UDPBroadcastResponse> replies;
    std::promise<void> done;
    bool finished = false;
    udp::endpoint sender;
    std::array<char, ReplyCapacity> buffer{};
};

// One broadcast. Every send, receive and the time limit run on one strand, so
// closing the sockets at the limit never meets a receive being restarted.
struct UDPBroadcastData : std::enable_shared_from_this<UDPBroadcastData> {
    UDPBroadcastData(boost::asio::io_context& context, udp::endpoint to, std::string bytes)
        : strand(boost::asio::make_strand(context)), timer(strand), destination(to), request(std::move(bytes))
    {
    }

    void Start()
    {
        // The sends all read the same request string without copying it; the shared pointer in
        // each handler keeps it alive until that send completes.
        for (auto& entry : entries) {
            // The send's outcome does not matter: the entry listens until the limit either way.
            entry->socket.async_send_to(boost::asio::buffer(request), destination,
                                        [self = shared_from_this()](const boost::system::error_code&, std::size_t) {});
            Receive(*entry);
        }
    }

    void Receive(BroadcastEntry& entry)
    {
        // One receive at a time is pending per entry, so sender and buffer can be reused once the
        // reply has been copied out of them.
        entry.socket.async_receive_from(
            boost::asio::buffer(entry.buffer), entry.sender,
            [self = shared_from_this(), &entry](const boost::system::error_code& ec, std::size_t n) {
                // Closing the socket at the limit arrives here as an error, which is how an entry
                // normally ends. Any other receive error ends the entry early and keeps the
                // replies it already has.
                if (ec) {
                    self->Finish(entry);
                    return;
                }
                entry.replies.push_back({entry.sender.address().to_string(), std::string(entry.buffer.data(), n)});
                self->Receive(entry);
            });
    }

    void Finish(BroadcastEntry& entry)
    {
        if (entry.finished)
            return;
        // A promise can be fulfilled once; a second set_value would throw inside a handler.
        entry.finished = true;
        entry.done.set_value();
    }

    void CloseAll()
    {
        for (auto& entry : entries) {
            boost::system::error_code ignored;
            entry->socket.close(ignored);
        }
    }

    detail::Strand strand;
    boost::asio::steady_timer timer;
    udp::endpoint destination;
    std::string request;
    std::vector<std::unique_ptr<BroadcastEntry>> entries;
};

// Opens the socket, allows broadcasting and binds it, throwing with the name of the step that
// failed.
void SetUp(BroadcastEntry& entry, const std::string& address)
{
    boost::system::error_code ec;
    entry.socket.open(udp::v4(), ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    // Without this option the system refuses to send to a broadcast address.
    entry.socket.set_option(boost::asio::socket_base::broadcast(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
    const auto local = boost::asio::ip::make_address_v4(address, ec);
    if (ec)
        throw boost::system::system_error(ec, "make_address_v4");
    // The bound address becomes the source of the request, and port 0 lets the system choose a
    // free port for the replies to come back to.
    entry.socket.bind(udp::endpoint(local, 0), ec);
    if (ec)
        throw boost::system::system_error(ec, "bind");
}

// Guards the object inside ProcessRoute, which does not lock by itself: take this before calling
// it.
std::mutex routeLock;
UDPBroadcastRoute& ProcessRoute()
{
    static UDPBroadcastRoute route;
    return route;
}

} // namespace

UDPBroadcastRoute SetUDPBroadcastRoute(UDPBroadcastRoute route)
{
    std::lock_guard lock(routeLock);
    // Returns the route that was in force, so a caller can put it back later.
    return std::exchange(ProcessRoute(), std::move(route));
}

std::vector<UDPBroadcastResponse> UDPBroadcastAll(std::uint16_t port, const void* data, std::uint64_t size, float limit)
{
    UDPBroadcastRoute route;
    {
        // Copied so that the lock is not held while the broadcast waits. A route set meanwhile
        // applies from the next call on.
        std::lock_guard lock(routeLock);
        route = ProcessRoute();
    }
    return UDPBroadcastAll(route, port, data, size, limit);
}

std::vector<UDPBroadcastResponse> UDPBroadcastAll(const UDPBroadcastRoute& route, std::uint16_t port,
                                                  const void* data, std::uint64_t size, float limit)
{
    auto& context = GetContext();
    boost::system::error_code ec;
    const auto destination = boost::asio::ip::make_address_v4(route.destination, ec);
    if (ec)
        throw boost::system::system_error(ec, "make_address_v4");
    // Null data or a zero size leaves this empty, and an empty datagram is still sent.
    std::string request;
    if (data != nullptr && size > 0)
        request.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
    auto broadcast = std::make_shared<UDPBroadcastData>(context, udp::endpoint(destination, port), std::move(request));

    const auto addresses = route.interfaces ? route.interfaces() : GetNetworkInterfaces();
    if (addresses.empty())
        return {};

    // Every socket is ready before anything is sent, so a failure here leaves
    // nothing pending: the sockets opened so far are closed with the record.
    for (const auto& address : addresses) {
        broadcast->entries.push_back(std::make_unique<BroadcastEntry>(broadcast->strand));
        SetUp(*broadcast->entries.back(), address);
    }
    std::vector<std::future<void>> done;
    for (auto& entry : broadcast->entries)
        done.push_back(entry->done.get_future());

    // Posted before the timer's wait, and a strand keeps that order, so the receives are pending
    // by the time CloseAll can run, even with a limit of zero.
    boost::asio::post(broadcast->strand, [broadcast] { broadcast->Start(); });
    broadcast->timer.expires_at(detail::DeadlineAfter(limit));
    boost::asio::post(broadcast->strand, [broadcast] {
        // The handler holds the record, so it outlives this call if all receives fail before the
        // limit and the wait below ends early.
        broadcast->timer.async_wait([broadcast](const boost::system::error_code&) { broadcast->CloseAll(); });
    });

    // Finish is an entry's last access to its replies, and fulfilling the promise makes them
    // visible to this thread, so they can be read below without the strand.
    for (auto& future : done)
        future.wait();
    std::vector<UDPBroadcastResponse> result;
    // Replies come out grouped by local address, in the order of the address list, not by time of
    // arrival.
    for (auto& entry : broadcast->entries) {
        for (auto& reply : entry->replies)
            result.push_back(std::move(reply));
    }
    return result;
}

// Lists addresses rather than interfaces: one with two IPv4 addresses appears twice and would get
// two sockets in a broadcast.
std::vector<std::string> GetNetworkInterfaces()
{
    GetContext();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                          "getifaddrs");
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<std::string> addresses;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An interface without an address has a null pointer here, so that test must come first.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const unsigned flags = it->ifa_flags;
        if (!(flags & IFF_UP) || (flags & IFF_LOOPBACK) || !(flags & IFF_BROADCAST))
            continue;
        // The system stores the address in network byte order, while address_v4 takes host order.
        // Unconverted on a little-endian machine, the first-byte test below would look at the last
        // byte.
        const auto address = boost::asio::ip::address_v4(
            ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
        if (address.is_unspecified() || address.to_bytes()[0] == 127)
            continue;
        addresses.push_back(address.to_string());
    }
    return addresses;
}

} // namespace qel
