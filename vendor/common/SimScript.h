#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qel::sim {

// What a simulated vendor library answers: statuses queued per function
// (each call takes the next one, 0 once the queue is empty) and a log of
// the calls with their arguments, so tests see exactly what a driver sent.
// The log keeps the latest calls only: a program that runs for days on the
// simulated instruments must not grow it for ever.
class SimScript
{
public:
    // Calls the log keeps; the oldest go first.
    static constexpr std::size_t LogLimit = 4096;

    std::mutex mutex;

    void Reset()
    {
        m_statuses.clear();
        m_log.clear();
    }

    void Queue(std::string_view function, int status) { m_statuses[std::string(function)].push_back(status); }

    template <typename... Args>
    int Call(std::string_view function, fmt::format_string<Args...> arguments, Args&&... values)
    {
        if (m_log.size() == LogLimit)
            m_log.pop_front();
        m_log.push_back(fmt::format("{}({})\n", function, fmt::format(arguments, std::forward<Args>(values)...)));
        auto found = m_statuses.find(std::string(function));
        if (found == m_statuses.end() || found->second.empty())
            return 0;
        const int status = found->second.front();
        found->second.pop_front();
        return status;
    }

    // Copies the log with its terminating NUL when it fits; returns the
    // size that the whole log needs.
    int CopyLog(char* buffer, int size) const
    {
        std::string text;
        for (const auto& line : m_log)
            text += line;
        const int needed = static_cast<int>(text.size()) + 1;
        if (buffer && size >= needed)
            text.copy(buffer, text.size()), buffer[text.size()] = '\0';
        return needed;
    }

    std::size_t LoggedCalls() const { return m_log.size(); }

private:
    std::map<std::string, std::deque<int>, std::less<>> m_statuses;
    std::deque<std::string> m_log;
};

} // namespace qel::sim
