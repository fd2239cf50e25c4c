/*
 * Plays a SCPI instrument on a loopback socket, with its replies scripted by the test. A thread
 * started by the constructor runs Serve, which cuts incoming bytes into lines and lines into
 * commands. Handle logs each command, looks up its reply and changes settings or the error queue,
 * and Play then sends the reply step by step. The test's calls and the serving thread share the
 * scripts, settings, errors and log under one mutex, which is not held while a reply is played.
 */
#include "ScpiSimulator.h"
#include "LoopbackServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test {

namespace {

// Trims the ends and raises to upper case, so that scripts, headers and received commands compare
// alike; spaces inside are kept. Blank text gives an empty string, by which Serve skips empty
// commands.
std::string Normalize(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    std::string out(text.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Splits one line at the semicolons that are not inside quotes.
std::vector<std::string> SplitCommands(const std::string& line)
{
    // The result has at least one element, and empty ones are kept: "A;;B" gives "A", "" and "B".
    // A doubled quote inside a string closes and reopens it, so it needs no case of its own.
    std::vector<std::string> out;
    std::string current;
    char quote = 0;
    for (char c : line)
    {
        if (quote)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == ';')
        {
            out.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    out.push_back(current);
    return out;
}

// A setting's header without the leading colon and the query mark.
std::string SettingKey(std::string header)
{
    // A command and its query thus share one entry: ":FREQ:CENT?" and "FREQ:CENT" both give
    // "FREQ:CENT".
    if (header.starts_with(':'))
        header.erase(0, 1);
    if (header.ends_with('?'))
        header.pop_back();
    return header;
}

std::string BlockHeader(std::size_t length)
{
    // The first digit tells how many length digits follow: 1024 bytes give "#41024".
    std::string digits = std::to_string(length);
    return fmt::format("#{}{}", digits.size(), digits);
}

} // namespace

ScpiReply ScpiReply::Text(std::string_view text)
{
    return Raw(std::string(text) + "\n");
}

ScpiReply ScpiReply::Block(std::string_view data)
{
    return Raw(BlockHeader(data.size()) + std::string(data) + "\n");
}

ScpiReply ScpiReply::AsciiTrace(const std::vector<double>& values, int precision)
{
    std::string text;
    // The third argument fills the nested precision: 1.5 with precision 3 becomes "1.500E+00".
    for (std::size_t i = 0; i < values.size(); ++i)
        text += fmt::format("{}{:.{}E}", i ? "," : "", values[i], precision);
    return Text(text);
}

ScpiReply ScpiReply::Raw(std::string_view bytes)
{
    ScpiReply r;
    r.m_steps.push_back({Step::Kind::Send, std::string(bytes)});
    return r;
}

ScpiReply ScpiReply::Silence()
{
    // A reply without steps: Play sends nothing and leaves the connection open, so the client runs
    // into its own time-out.
    return {};
}

ScpiReply ScpiReply::BlockCutAfter(std::string_view data, std::size_t sent)
{
    // The header announces the full length whatever is sent: 100 bytes cut after 10 give "#3100",
    // ten bytes and the close.
    ScpiReply r = Raw(BlockHeader(data.size()) + std::string(data.substr(0, std::min(sent, data.size()))));
    r.AndClose();
    return r;
}

ScpiReply ScpiReply::TruncatedBlockHeader()
{
    // Announces nine length digits but delivers three before the connection ends.
    ScpiReply r = Raw("#9123");
    r.AndClose();
    return r;
}

ScpiReply& ScpiReply::Then(std::string_view bytes)
{
    m_steps.push_back({Step::Kind::Send, std::string(bytes)});
    return *this;
}

ScpiReply& ScpiReply::Wait(std::chrono::milliseconds duration)
{
    m_steps.push_back({Step::Kind::Pause, {}, duration});
    return *this;
}

ScpiReply& ScpiReply::AndClose()
{
    m_steps.push_back({Step::Kind::Close, {}});
    return *this;
}

ScpiReply ScpiReply::Chunked(const std::vector<std::size_t>& sizes, std::chrono::milliseconds gap) const
{
    // Only the bytes to send are carried over; pauses and closes of the original are dropped. What
    // the sizes leave over goes out as one last piece: "abcdefgh" with sizes 3 and 2 becomes
    // "abc", "de" and "fgh", a gap between each.
    std::string all;
    ScpiReply out;
    for (const Step& s : m_steps)
    {
        if (s.kind == Step::Kind::Send)
            all += s.bytes;
    }
    std::size_t at = 0;
    for (std::size_t size : sizes)
    {
        if (at >= all.size())
            break;
        if (at > 0)
            out.Wait(gap);
        out.Then(std::string_view(all).substr(at, size));
        at += size;
    }
    if (at < all.size())
    {
        out.Wait(gap);
        out.Then(std::string_view(all).substr(at));
    }
    return out;
}

ScpiSimulator::ScpiSimulator(std::string identity) : m_identity(std::move(identity))
{
    const LoopbackListener listener = OpenLoopbackListener("SCPI simulator", true);
    m_listen = listener.listen;
    m_wake = listener.wake;
    m_port = listener.port;
    // Started last, because Serve reads the descriptors set above.
    m_thread = std::thread([this] { Serve(); });
}

ScpiSimulator::~ScpiSimulator()
{
    // Play polls m_wake on the serving thread, so the descriptor is closed only after the stop.
    Stop();
    ::close(m_wake);
}

std::string ScpiSimulator::ResourceName() const
{
    return fmt::format("TCPIP0::127.0.0.1::{}::SOCKET", m_port);
}

void ScpiSimulator::Stop()
{
    StopLoopbackServer(m_thread, m_wake, m_listen);
}

void ScpiSimulator::On(std::string_view command, ScpiReply reply, unsigned times)
{
    std::lock_guard lock(m_mutex);
    // Scripting a command again replaces its earlier reply and count. A count of 0 is never used
    // up, so that reply stays for good.
    m_scripts[Normalize(command)] = Script{std::move(reply), times};
}

void ScpiSimulator::OnSetting(std::string_view query, std::string_view header,
                              std::map<std::string, ScpiReply> replies)
{
    // The reply will be chosen by the value the setting holds when the query arrives. Values are
    // normalized here but an initial value given to Accept is not, so that one must be in upper
    // case to match.
    SettingReplies entry{SettingKey(Normalize(header)), {}};
    for (auto& [value, reply] : replies)
        entry.replies.emplace(Normalize(value), std::move(reply));
    std::lock_guard lock(m_mutex);
    m_settingReplies[Normalize(query)] = std::move(entry);
}

void ScpiSimulator::PushError(int code, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    m_errors.emplace_back(code, std::string(text));
}

void ScpiSimulator::Accept(std::string_view header, std::string_view initial)
{
    std::lock_guard lock(m_mutex);
    m_settings[SettingKey(Normalize(header))] = std::string(initial);
}

void ScpiSimulator::Accept(std::string_view header, std::string_view initial, std::vector<std::string> allowed)
{
    for (std::string& value : allowed)
        value = Normalize(value);
    std::lock_guard lock(m_mutex);
    const std::string key = SettingKey(Normalize(header));
    m_settings[key] = std::string(initial);
    m_allowed[key] = std::move(allowed);
}

void ScpiSimulator::SetNoErrorReply(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    m_noErrorReply = std::string(text);
}

bool ScpiSimulator::WaitForCommand(std::string_view command, std::chrono::milliseconds limit) const
{
    const std::string wanted = Normalize(command);
    std::unique_lock lock(m_mutex);
    // Commands already logged count too, so a call made after the command arrived returns at once.
    // On return the command's effect on settings and errors is in place, but its reply may still
    // be under way.
    return m_changed.wait_for(lock, limit, [&] {
        return std::any_of(m_commands.begin(), m_commands.end(),
                           [&](const std::string& c) { return Normalize(c) == wanted; });
    });
}

std::string ScpiSimulator::Setting(std::string_view header) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_settings.find(SettingKey(Normalize(header)));
    return it == m_settings.end() ? std::string() : it->second;
}

void ScpiSimulator::ErrorForEver(int code, std::string_view text)
{
    std::lock_guard lock(m_mutex);
    // Takes precedence over the queue in Handle: error queries then repeat this one without taking
    // anything from the queue, and *CLS does not remove it.
    m_stuckError.emplace(code, std::string(text));
}

std::size_t ScpiSimulator::ErrorCount() const
{
    std::lock_guard lock(m_mutex);
    return m_errors.size();
}

std::vector<std::string> ScpiSimulator::Commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

bool ScpiSimulator::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_commands.size() >= count; });
}

std::size_t ScpiSimulator::Connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void ScpiSimulator::Serve()
{
    ServeLoopbackPeers(
        m_listen, m_wake, [this](std::size_t open) { return !m_oneClient || open == 0; },
        [this] {
            std::lock_guard lock(m_mutex);
            ++m_connections;
        },
        [this](Peer& peer) {
            bool open = true;
            std::size_t end;
            // Only whole lines are taken; a line still lacking its newline waits in peer.pending
            // for more bytes. Once Handle returns false, the commands left in the line are not
            // run.
            while (open && (end = peer.pending.find('\n')) != std::string::npos)
            {
                std::string line = peer.pending.substr(0, end);
                peer.pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                for (const std::string& command : SplitCommands(line))
                    if (!Normalize(command).empty() && !Handle(peer, command))
                    {
                        open = false;
                        break;
                    }
            }
            return open;
        });
}

bool ScpiSimulator::Handle(Peer& peer, const std::string& command)
{
    // The first match wins: an interrupted repeat, a script, a reply that follows a setting, a
    // plain setting, then the built-in commands. A test can therefore override even *IDN? with On.
    std::string key = Normalize(command);
    ScpiReply reply;
    bool answered = true;
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(command);
        m_changed.notify_all();
        std::string header = key.substr(0, key.find(' '));
        const bool errorQuery = header == "SYST:ERR?" || header == "SYSTEM:ERROR?" || header == "SYST:ERR:NEXT?" ||
                                header == "SYSTEM:ERROR:NEXT?";
        const bool repeated = key == m_previous;
        // Updated before the check, so three equal queries in a row give one reply and two errors.
        // Any different command in between, an error query included, ends the run.
        m_previous = key;
        if (m_interruptRepeated && repeated && header.ends_with('?') && !errorQuery)
        {
            m_errors.emplace_back(-410, "Query INTERRUPTED");
            return true;
        }
        // The full text goes before the bare header, so "TRAC? TRACE1" can have its own reply
        // while "TRAC?" serves other arguments.
        auto script = m_scripts.find(key);
        if (script == m_scripts.end())
            script = m_scripts.find(header);
        if (script != m_scripts.end())
        {
            // Copied, since the script may be erased just below and the reply is played after the
            // lock is released.
            reply = script->second.reply;
            if (script->second.remaining == 1)
                m_scripts.erase(script);
            else if (script->second.remaining > 1)
                --script->second.remaining;
        }
        else if (auto follows = m_settingReplies.find(key); follows != m_settingReplies.end())
        {
            // An unknown setting, or a value without a listed reply, is treated like an unknown
            // query: error -113 and no answer.
            const auto setting = m_settings.find(follows->second.setting);
            const auto listed = setting == m_settings.end() ? follows->second.replies.end()
                                                            : follows->second.replies.find(setting->second);
            if (listed != follows->second.replies.end())
                reply = listed->second;
            else
            {
                m_errors.emplace_back(-113, "Undefined header");
                answered = false;
            }
        }
        else if (auto setting = m_settings.find(SettingKey(header)); setting != m_settings.end())
        {
            if (header.ends_with('?'))
                reply = ScpiReply::Text(setting->second);
            else
            {
                std::string_view text(command);
                // The search starts at the first non-blank character, so leading blanks are not
                // taken for the separator: " FREQ:CENT 1 GHz" stores "1 GHZ". A command without an
                // argument stores an empty value.
                auto space = text.find_first_of(" \t", text.find_first_not_of(" \t"));
                std::string value = space == std::string_view::npos ? std::string() : Normalize(text.substr(space));
                const auto allowed = m_allowed.find(setting->first);
                // An empty list allows any value. A refused one queues -222 and leaves the setting
                // as it was.
                if (allowed != m_allowed.end() && !allowed->second.empty() &&
                    std::find(allowed->second.begin(), allowed->second.end(), value) == allowed->second.end())
                    m_errors.emplace_back(-222, "Data out of range");
                else
                    setting->second = std::move(value);
            }
        }
        else if (header == "*IDN?")
            reply = ScpiReply::Text(m_identity);
        else if (header == "*OPC?")
            reply = ScpiReply::Text("1");
        else if (header == "*WAI")
            ; // every command here completes before the next is read
        else if (header == "*RST")
            ; // nothing to reset: the simulator keeps no settings
        else if (header == "*CLS")
            m_errors.clear();
        else if (errorQuery)
        {
            if (m_stuckError)
                reply = ScpiReply::Text(fmt::format("{},\"{}\"", m_stuckError->first, m_stuckError->second));
            else if (m_errors.empty())
                reply = ScpiReply::Text(m_noErrorReply);
            else
            {
                reply = ScpiReply::Text(fmt::format("{},\"{}\"", m_errors.front().first, m_errors.front().second));
                m_errors.pop_front();
            }
        }
        else
        {
            m_errors.emplace_back(-113, "Undefined header");
            answered = false;
        }
    }
    // An unanswered command keeps the connection open; the client learns of the error only by
    // asking for it. False comes from Play alone and ends the connection.
    return !answered || Play(peer, reply);
}

bool ScpiSimulator::Play(Peer& peer, const ScpiReply& reply)
{
    for (const auto& step : reply.Steps())
    {
        switch (step.kind)
        {
        case ScpiReply::Step::Kind::Send:
            if (!SendAll(peer.fd, step.bytes))
                return false;
            break;
        case ScpiReply::Step::Kind::Pause:
        {
            // A stop request cuts the pause short.
            pollfd p{m_wake, POLLIN, 0};
            // The poll serves as a sleep: it returns 0 once the time is up, and more when m_wake
            // becomes readable, which ends the reply and the connection.
            if (::poll(&p, 1, static_cast<int>(step.duration.count())) > 0)
                return false;
            break;
        }
        // Nothing is closed here: false travels back through Handle to Serve, and steps after this
        // one are not played.
        case ScpiReply::Step::Kind::Close: return false;
        }
    }
    return true;
}

} // namespace qel::test
