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

} // namespace

std::optional<std::string> ResolveAddressICMP(std::string_view host)
{
    auto data = std::make_shared<ResolveAddressICMPData>(GetContext());
    auto future = data->promise.get_future();
    boost::asio::post(boost::asio::system_executor(), [data, name = std::string(host)] {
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
    });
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
