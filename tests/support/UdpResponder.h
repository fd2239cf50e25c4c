#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::test {

// A UDP socket at a free port (on 127.0.0.1 unless told another local IPv4
// address, "0.0.0.0" taking broadcasts too) that answers every datagram with
// each of its replies in turn and keeps what it received.
class UdpResponder
{
public:
    explicit UdpResponder(std::vector<std::string> replies, const std::string& address = "127.0.0.1",
                          std::uint16_t port = 0);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::vector<std::string> Received() const;

private:
    void Serve();

    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::vector<std::string> m_replies;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

} // namespace qel::test
