#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qel {

// The thread on which a robot panel talks to its arm: the tasks run one at
// a time, in the order they were posted, so the window goes on while the
// arm is slow to answer and the end of a jog never overtakes its start.
class RobotCommandThread
{
public:
    using Task = std::function<void()>;

    // Throws std::system_error when no thread can be started.
    RobotCommandThread();
    // Finish.
    ~RobotCommandThread();
    RobotCommandThread(const RobotCommandThread&) = delete;
    RobotCommandThread& operator=(const RobotCommandThread&) = delete;

    // Runs `task` after every task posted before it. A task that throws is
    // let go: tasks catch what they mean to report.
    void Post(Task task);
    // Runs what is posted and not yet run, then ends the thread: waits for
    // the task under way, however long the arm takes to answer it.
    void Finish();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks;
    bool m_finishing = false;
    std::thread m_thread;
};

} // namespace qel
