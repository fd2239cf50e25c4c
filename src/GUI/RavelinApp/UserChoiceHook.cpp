#include "GUI/RavelinApp/UserChoiceHook.h"

#include <atomic>
#include <future>

#include <wx/app.h>
#include <wx/defs.h>
#include <wx/thread.h>

#include "GUI/BoxOwner.h"
#include "GUI/Dialogs/UserChoiceDialog.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"

namespace qel {

namespace {

UserChoiceHook* g_hook = nullptr;

} // namespace

struct UserChoiceHook::Pending
{
    std::promise<std::int32_t> answer;
    std::thread::id asker;
    // Set by whoever the asker asks for, when it stops waiting (may be null).
    std::shared_ptr<const std::atomic<bool>> withdrawn;
    bool answered = false;           // under the hook's mutex
    UserChoiceDialog* dialog = nullptr; // GUI thread only
};

UserChoiceHook::UserChoiceHook()
{
    g_hook = this;
}

UserChoiceHook::~UserChoiceHook()
{
    if (g_hook == this)
        g_hook = nullptr;
}

UserChoiceHook* UserChoiceHook::Get()
{
    return g_hook;
}

void UserChoiceHook::WithdrawLater(std::thread::id asker)
{
    if (wxTheApp == nullptr)
        return;
    wxTheApp->CallAfter([asker] {
        if (UserChoiceHook* hook = Get())
            hook->CancelPending(asker);
    });
}

std::int32_t UserChoiceGUIFn(const UserChoiceRequest& request)
{
    auto* hook = UserChoiceHook::Get();
    if (hook == nullptr)
        throw Error("input is required but no callback was set");
    return hook->Ask(request);
}

std::int32_t UserChoiceHook::ShowOnGuiThread(const UserChoiceRequest& request, const std::shared_ptr<Pending>& pending)
{
    {
        // A withdrawal handled before the question was registered found
        // nothing to cancel: its flag, set before it was posted, tells.
        std::lock_guard lock(m_mutex);
        if (pending->answered || (pending->withdrawn && pending->withdrawn->load()))
            return wxID_CANCEL;
    }
    // Over the window that holds the user's input when the question comes,
    // else over the main window: a question without one opened wherever the
    // window manager put it, over the main window's toolbar as often as not,
    // where the user's next click meant for a tool answered it.
    auto* dialog = new UserChoiceDialog(BoxOwner(), request);
    pending->dialog = dialog;
    const int result = dialog->ShowModal();
    pending->dialog = nullptr;
    dialog->Destroy();
    return result;
}

std::int32_t UserChoiceHook::Ask(const UserChoiceRequest& request)
{
    auto pending = std::make_shared<Pending>();
    pending->asker = std::this_thread::get_id();
    pending->withdrawn = GetThreadUserChoiceWithdrawn();
    auto future = pending->answer.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(pending);
    }
    const auto finish = [this, pending](std::int32_t result) {
        std::lock_guard lock(m_mutex);
        m_pending.remove(pending);
        if (!pending->answered)
        {
            pending->answered = true;
            pending->answer.set_value(result);
        }
    };
    if (wxThread::IsMain())
    {
        finish(ShowOnGuiThread(request, pending));
        return future.get();
    }
    // The request lives on the asker's stack until the answer arrives.
    wxTheApp->CallAfter([this, &request, pending, finish] { finish(ShowOnGuiThread(request, pending)); });
    return future.get();
}

void UserChoiceHook::CancelPending()
{
    Cancel([](const Pending&) { return true; });
}

void UserChoiceHook::CancelPending(std::thread::id asker)
{
    Cancel([asker](const Pending& question) { return question.asker == asker; });
}

template <class Which>
void UserChoiceHook::Cancel(const Which& which)
{
    std::list<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();)
            if (which(**it))
                pending.splice(pending.end(), m_pending, it++);
            else
                ++it;
        for (auto& question : pending)
            if (!question->answered)
            {
                question->answered = true;
                question->answer.set_value(wxID_CANCEL);
            }
    }
    for (auto& question : pending)
        if (question->dialog != nullptr && question->dialog->IsModal())
            question->dialog->EndModal(wxID_CANCEL);
}

std::size_t UserChoiceHook::PendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

} // namespace qel
