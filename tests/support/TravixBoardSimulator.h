#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

namespace qel::test {

// A Travix R scanner board on the master side of a pseudo-terminal or as a
// TCP server on 127.0.0.1: it answers the six commands with checksummed
// frames, keeps every request and a log of probe switches, and can be told
// to answer wrongly.
class TravixBoardSimulator
{
public:
    enum class Link
    {
        Pty,
        Tcp,
    };

    // A wrong answer to the next request of one command.
    enum class Fault
    {
        Silence,     // nothing at all
        BadChecksum, // a whole frame whose checksum is off by one
        WrongEcho,   // a whole frame answering another command
        Noise,       // 55 00 before a good frame
    };

    struct Switch
    {
        int row = 0;
        int column = 0;
        int subIndex = 0;
        int count = 0;
        int shift = 0;
        bool operator==(const Switch&) const = default;
    };

    explicit TravixBoardSimulator(Link link);
    ~TravixBoardSimulator();
    TravixBoardSimulator(const TravixBoardSimulator&) = delete;
    TravixBoardSimulator& operator=(const TravixBoardSimulator&) = delete;

    // The pty's port path (Pty) or the listening port as text (Tcp).
    std::string PortPath() const;
    std::string PortText() const;

    void SetHardwareId(std::uint16_t id);
    // The identity bytes of the '6' reply, announced with their own count.
    void SetIdentity(std::string bytes);
    // A '6' reply announcing `count` but carrying `bytes`.
    void SetIdentity(std::int32_t count, std::string bytes);
    void Misanswer(char command, Fault how, int times = 1);
    // Bytes sent as they stand in answer to the next request of the command.
    void AnswerRaw(char command, std::string bytes);
    // Answers nothing while set.
    void SetSilent(bool silent);

    // Request frames as received, in order.
    std::vector<std::string> Requests() const;
    std::size_t Count(char command) const;
    std::vector<Switch> Switches() const;
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) const;

    // A whole frame as the board builds it.
    static std::string Frame(char command, const std::string& payload);

private:
    void Serve();
    void Feed(int fd, const std::string& bytes);
    void Handle(int fd, const std::string& frame);
    static void SendAll(int fd, const std::string& bytes);

    Link m_link;
    std::unique_ptr<PtyPair> m_pty;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::string m_pending;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::vector<Switch> m_switches;
    std::map<char, std::deque<Fault>> m_faults;
    std::map<char, std::string> m_raw;
    bool m_silent = false;
    std::uint16_t m_hardwareId = 5500;
    std::int32_t m_identityCount = 0;
    std::string m_identity;
};

} // namespace qel::test
