#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "RVL/App/UserChoice/UserChoice.h"

namespace qel {

// The question handler of a worker thread that its owner may stop while it
// waits for the user. The GUI thread that stops the worker blocks joining
// it, so it cannot answer a question the worker asked meanwhile: once the
// stop flag is set, pending and later questions are answered with
// `NoChoice` (the answer of a closed question box), which the drivers take
// as Cancel. The question itself is asked on a helper thread of its own;
// a question a stop leaves open is handed to `withdraw` with that thread, so
// that whoever shows it can take it off the screen. The helper asks with the
// question's withdrawal flag set for its thread (SetThreadUserChoiceWithdrawn),
// so a stop that comes after the helper's last look, while the question is
// on its way to the screen, still keeps it off.
class StoppableUserChoice : public TaskEventHandler
{
public:
    static constexpr std::int32_t NoChoice = 5101;
    using Withdraw = std::function<void(std::thread::id asker)>;

    explicit StoppableUserChoice(const std::atomic<bool>& stop,
                                 std::chrono::milliseconds poll = std::chrono::milliseconds(10),
                                 Withdraw withdraw = {});

    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t value) override;
    std::int32_t OnUserChoice(const UserChoiceRequest& request) override;

    // Tests: runs on each helper thread after its last look at the stop and
    // before it asks, to hold it there.
    void SetBeforeAskHook(std::function<void()> hook) { m_beforeAsk = std::move(hook); }

private:
    const std::atomic<bool>& m_stop;
    const std::chrono::milliseconds m_poll;
    const Withdraw m_withdraw;
    std::function<void()> m_beforeAsk;
};

// Installs a handler for the calling thread for the life of the scope.
class ThreadTaskEventHandlerScope
{
public:
    explicit ThreadTaskEventHandlerScope(TaskEventHandler* handler) { SetThreadTaskEventHandler(handler); }
    ~ThreadTaskEventHandlerScope() { SetThreadTaskEventHandler(nullptr); }
    ThreadTaskEventHandlerScope(const ThreadTaskEventHandlerScope&) = delete;
    ThreadTaskEventHandlerScope& operator=(const ThreadTaskEventHandlerScope&) = delete;
};

} // namespace qel
