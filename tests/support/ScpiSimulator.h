#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"

namespace qel::test {

// What the simulated instrument does in answer to one command: a sequence
// of sends, pauses and a possible close of the connection.
class ScpiReply
{
public:
    struct Step
    {
        enum class Kind
        {
            Send,
            Pause,
            Close
        } kind;
        std::string bytes;                   // Send
        std::chrono::milliseconds duration{}; // Pause
    };

    ScpiReply() = default;

    // A text answer followed by the line feed.
    static ScpiReply Text(std::string_view text);
    // An IEEE 488.2 definite-length block "#<n><length><data>" and a line feed.
    static ScpiReply Block(std::string_view data);
    // Comma-separated values as instruments send ASCII traces.
    static ScpiReply AsciiTrace(const std::vector<double>& values, int precision = 6);
    // Exactly these bytes, with nothing added.
    static ScpiReply Raw(std::string_view bytes);
    // Nothing at all: the command is taken and never answered.
    static ScpiReply Silence();
    // The block header and only the first `sent` data bytes, then a close.
    static ScpiReply BlockCutAfter(std::string_view data, std::size_t sent);
    // A block header that ends before its length does (e.g. "#9123"), then a close.
    static ScpiReply TruncatedBlockHeader();

    ScpiReply& Then(std::string_view bytes);
    ScpiReply& Wait(std::chrono::milliseconds duration);
    ScpiReply& AndClose();
    // The reply sent in pieces of these sizes with a pause between them.
    ScpiReply Chunked(const std::vector<std::size_t>& sizes, std::chrono::milliseconds gap) const;

    const std::vector<Step>& Steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
};

// A SCPI instrument on 127.0.0.1 (a port the system picks), speaking raw
// SCPI over TCP like a "TCPIP0::127.0.0.1::<port>::SOCKET" resource.
// It answers *IDN?, *RST, *CLS, *OPC? and SYSTem:ERRor[:NEXT]?, keeps an
// error queue (unknown headers add -113,"Undefined header"), and answers
// scripted commands. One thread serves every connection, in turn, so a
// scripted pause holds up the other connections too.
class ScpiSimulator
{
public:
    explicit ScpiSimulator(std::string identity = "QEL Technologies,SIM-1000,SN0001,1.0");
    ~ScpiSimulator();
    ScpiSimulator(const ScpiSimulator&) = delete;
    ScpiSimulator& operator=(const ScpiSimulator&) = delete;

    std::uint16_t Port() const { return m_port; }
    std::string ResourceName() const;

    // The reply to a command (compared without case, blanks trimmed).
    // A scripted command that is a query takes precedence over the built-in
    // answers; `times` = 0 keeps the script for every later call, otherwise it
    // is used that many times and then forgotten.
    void On(std::string_view command, ScpiReply reply, unsigned times = 0);
    // A query whose reply follows a setting (Accept): the reply listed for
    // the setting's current value (values without case), or an "Undefined
    // header" error when none is listed.
    void OnSetting(std::string_view query, std::string_view header, std::map<std::string, ScpiReply> replies);
    void PushError(int code, std::string_view text);
    // A setting the instrument keeps: "<header> <value>" stores the value
    // (taken without error), "<header>?" answers it. Headers without case.
    void Accept(std::string_view header, std::string_view initial);
    // The same, taking only these values (without case); any other adds
    // -222,"Data out of range" and keeps the setting.
    void Accept(std::string_view header, std::string_view initial, std::vector<std::string> allowed);
    std::string Setting(std::string_view header) const;
    // An error queue that never empties: every error query answers this
    // entry and *CLS does not clear it.
    void ErrorForEver(int code, std::string_view text);
    std::size_t ErrorCount() const;
    // What the error queue answers when empty (default 0,"No error").
    void SetNoErrorReply(std::string_view text);
    // A query sent again before its reply was read interrupts the first, as
    // on a real instrument: the repeat is not answered and adds
    // -410,"Query INTERRUPTED". Over a socket a reply cannot be known
    // unread, so a query that directly repeats the previous command counts
    // (the error queue query excepted). Switch it off for clients that read
    // every reply before they repeat a query.
    void InterruptRepeatedQueries(bool on = true) { m_interruptRepeated = on; }

    // Every command received so far, in order, as sent (terminator removed).
    std::vector<std::string> Commands() const;
    // Waits until at least `count` commands have arrived.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const;
    // Waits until this command (compared without case, blanks trimmed) has arrived.
    bool WaitForCommand(std::string_view command, std::chrono::milliseconds limit) const;
    std::size_t Connections() const;
    // Serves one connection at a time, as many LAN instruments do: a second
    // client is connected by the kernel but hears nothing until the first
    // has closed.
    void ServeOneClientAtATime() { m_oneClient = true; }

    // Stops listening and closes every connection.
    void Stop();

private:
    struct Script
    {
        ScpiReply reply;
        unsigned remaining; // 0: for ever
    };
    using Peer = LoopbackPeer;

    void Serve();
    // Returns false when the reply closed the connection.
    bool Handle(Peer& peer, const std::string& command);
    bool Play(Peer& peer, const ScpiReply& reply);

    std::string m_identity;
    int m_listen = -1;
    int m_wake = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_oneClient{false};
    std::atomic<bool> m_interruptRepeated{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Script> m_scripts;
    struct SettingReplies
    {
        std::string setting;
        std::map<std::string, ScpiReply> replies;
    };
    std::map<std::string, SettingReplies> m_settingReplies;
    std::deque<std::pair<int, std::string>> m_errors;
    std::map<std::string, std::string> m_settings;
    std::map<std::string, std::vector<std::string>> m_allowed;
    std::string m_noErrorReply = "0,\"No error\"";
    std::string m_previous; // the last command, normalised
    std::optional<std::pair<int, std::string>> m_stuckError;
    std::vector<std::string> m_commands;
    std::size_t m_connections = 0;
};

} // namespace qel::test
