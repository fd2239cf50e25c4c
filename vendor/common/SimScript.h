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
// every call with its arguments, so tests see exactly what a driver sent.
class SimScript
{
public:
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
        m_log += function;
        m_log += '(';
        m_log += fmt::format(arguments, std::forward<Args>(values)...);
        m_log += ")\n";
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
        const int needed = static_cast<int>(m_log.size()) + 1;
        if (buffer && size >= needed)
            m_log.copy(buffer, m_log.size()), buffer[m_log.size()] = '\0';
        return needed;
    }

private:
    std::map<std::string, std::deque<int>, std::less<>> m_statuses;
    std::string m_log;
};

} // namespace qel::sim
