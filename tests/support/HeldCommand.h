#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace qel::test {

// Holds, through a simulator's command hook, the exchange of each command
// that starts with `prefix` until Release(), so that a test can act while
// the program waits for that answer. A held command lets go by itself after
// 20 s: a failing run still ends, and a call that waited for the exchange
// is seen failing. The hook is the simulator's from construction until this
// goes.
class HeldCommand
{
public:
    template <class Simulator>
    HeldCommand(Simulator& simulator, std::string prefix)
        : m_prefix(std::move(prefix)), m_unhook([&simulator] { simulator.SetCommandHook({}); })
    {
        simulator.SetCommandHook([this](const std::string& command) {
            if (!command.starts_with(m_prefix))
                return;
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds{20}, [this] { return m_released; });
            m_held = false;
        });
    }
    ~HeldCommand() { m_unhook(); }
    HeldCommand(const HeldCommand&) = delete;
    HeldCommand& operator=(const HeldCommand&) = delete;

    // Whether a command came to be held within `limit`.
    bool WaitHeld(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_held; });
    }

    // Whether a command is held now.
    bool Held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    // Lets the held command go, and every later one through.
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    const std::string m_prefix;
    const std::function<void()> m_unhook;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

} // namespace qel::test
