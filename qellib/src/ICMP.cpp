#include "qel/ICMP.h"

#include <future>

#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>

#include "qel/Context.h"

namespace qel {

namespace {

using icmp = boost::asio::ip::icmp;

struct ResolveAddressICMPData {
    explicit ResolveAddressICMPData(boost::asio::io_context& context) : resolver(context) {}
    std::promise<std::optional<std::string>> promise;
    icmp::resolver resolver;
};

void Resolve(std::shared_ptr<ResolveAddressICMPData> data, const std::string& name)
{
    data->resolver.async_resolve(name, "", [data](const boost::system::error_code& ec,
                                                  const icmp::resolver::results_type& results) {
        if (ec) {
            data->promise.set_value(std::nullopt);
            return;
        }
        for (const auto& entry : results) {
            const auto address = entry.endpoint().address();
            if (address.is_v4()) {
                data->promise.set_value(address.to_string());
                return;
            }
        }
        data->promise.set_value(std::nullopt);
    });
}

} // namespace

std::optional<std::string> ResolveAddressICMP(std::string_view host)
{
    auto data = std::make_shared<ResolveAddressICMPData>(GetContext());
    auto future = data->promise.get_future();
    // The answer can be in while the start task is still inside the
    // resolver's service, and the task's hold on the record can be the last
    // one. The call returns only after the task has let go, so that a
    // ShutdownContext right after it takes nothing away from under the task.
    auto started = std::make_shared<std::promise<void>>();
    auto startedFuture = started->get_future();
    boost::asio::post(boost::asio::system_executor(), [data, started, name = std::string(host)]() mutable {
        Resolve(std::move(data), name);
        started->set_value();
    });
    startedFuture.wait();
    return future.get();
}

struct PingClient::Impl {
    explicit Impl(boost::asio::io_context& context) : socket(context), resolver(context) {}
    icmp::socket socket;
    icmp::resolver resolver;
};

PingClient::PingClient() : impl_(std::make_unique<Impl>(GetContext())) {}

// Members go in reverse order: the resolver first, then the socket.
PingClient::~PingClient() = default;

} // namespace qel
