#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qel {

struct UserChoiceRequest;

// Shows the questions of any thread in a UserChoiceDialog on the GUI thread,
// over the window that holds the user's input then (else the main window),
// and hands the answer back. A question from another thread is posted to the
// GUI thread while its asker waits. The hook keeps the questions it has not
// answered yet, so that a window that must stop a waiting worker can answer
// them all with wxID_CANCEL (5101), which askers take as no choice. A
// question whose withdrawal flag (GetThreadUserChoiceWithdrawn of its
// asker) is set by the time it would go on screen is answered so unseen.
class UserChoiceHook
{
public:
    UserChoiceHook();
    ~UserChoiceHook();
    UserChoiceHook(const UserChoiceHook&) = delete;
    UserChoiceHook& operator=(const UserChoiceHook&) = delete;

    // The callback behind AskForUserChoice (UserChoiceGUIFn).
    std::int32_t Ask(const UserChoiceRequest& request);

    // GUI thread: answers every question not yet answered with 5101, closing
    // the dialogs on screen.
    void CancelPending();
    // The same for the questions that one thread asked.
    void CancelPending(std::thread::id asker);
    std::size_t PendingCount() const;

    // The process's hook, while one exists.
    static UserChoiceHook* Get();
    // Any thread: has the GUI thread cancel the pending questions of `asker`
    // (posted, as the GUI thread may be busy joining a worker).
    static void WithdrawLater(std::thread::id asker);

private:
    struct Pending;
    std::int32_t ShowOnGuiThread(const UserChoiceRequest& request, const std::shared_ptr<Pending>& pending);
    template <class Which>
    void Cancel(const Which& which);

    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<Pending>> m_pending;
};

// Installs a hook as the user-choice callback for as long as it lives.
std::int32_t UserChoiceGUIFn(const UserChoiceRequest& request);

} // namespace qel
