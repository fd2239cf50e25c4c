#include "RVL/App/UserChoice/StoppableUserChoice.h"

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel {

StoppableUserChoice::StoppableUserChoice(const std::atomic<bool>& stop, std::chrono::milliseconds poll,
                                         Withdraw withdraw)
    : m_stop(stop), m_poll(poll), m_withdraw(std::move(withdraw))
{
}

TaskEventResponse StoppableUserChoice::OnTaskEvent(TaskEvent, std::int32_t)
{
    return TaskEventResponse::Default;
}

std::int32_t StoppableUserChoice::OnUserChoice(const UserChoiceRequest& request)
{
    if (m_stop.load())
        return NoChoice;

    // The asker may leave before the answer comes: the helper owns copies.
    struct Question
    {
        std::string title, message;
        std::vector<std::string> choices;
        std::promise<std::int32_t> answer;
        // Set when the asker stopped waiting; a helper that has not asked
        // yet then does not ask at all.
        std::atomic<bool> abandoned{false};
    };
    auto question = std::make_shared<Question>();
    question->title = request.title;
    question->message = request.message;
    for (std::string_view choice : request.choices)
        question->choices.emplace_back(choice);
    std::future<std::int32_t> answer = question->answer.get_future();

    std::thread helper([question, beforeAsk = m_beforeAsk] {
        try {
            if (question->abandoned.load()) {
                question->answer.set_value(NoChoice);
                return;
            }
            if (beforeAsk)
                beforeAsk();
            // The look above may be overtaken by a stop; whoever shows the
            // question looks again at the last moment.
            SetThreadUserChoiceWithdrawn(std::shared_ptr<const std::atomic<bool>>(question, &question->abandoned));
            UserChoiceRequest copy{question->title, question->message, {}};
            for (const std::string& choice : question->choices)
                copy.choices.emplace_back(choice);
            question->answer.set_value(AskForUserChoice(copy));
        } catch (...) {
            question->answer.set_exception(std::current_exception());
        }
        SetThreadUserChoiceWithdrawn(nullptr);
    });
    const std::thread::id asker = helper.get_id();
    helper.detach();

    while (answer.wait_for(m_poll) != std::future_status::ready)
        if (m_stop.load()) {
            question->abandoned = true;
            if (m_withdraw)
                m_withdraw(asker);
            return NoChoice;
        }
    return answer.get();
}

} // namespace qel
