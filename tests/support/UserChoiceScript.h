/*
 * Stands in for the user by installing a callback that records each question and returns a
 * scripted answer. The mutex lets questions arrive on one thread while the test reads them on
 * another.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "RVL/App/UserChoice/UserChoice.h"

namespace qel::test {

// Answers every user question with the scripted answers in turn (the last
// one repeats) and notes what was asked.
class UserChoiceScript
{
public:
    struct Question
    {
        std::string title;
        std::string message;
        std::vector<std::string> choices;
    };

    // The script needs at least one answer, since the callback takes the front without a check.
    // Answers 1 and 2 give 1, 2, 2 and so on.
    explicit UserChoiceScript(std::deque<std::int32_t> answers) : m_answers(std::move(answers))
    {
        SetUserChoiceCallback([this](const UserChoiceRequest& r) {
            std::lock_guard lock(m_mutex);
            // Copies the texts, so the record does not depend on the request's lifetime.
            Question q{std::string(r.title), std::string(r.message), {}};
            for (auto c : r.choices)
                q.choices.emplace_back(c);
            m_asked.push_back(std::move(q));
            const std::int32_t answer = m_answers.front();
            if (m_answers.size() > 1)
                m_answers.pop_front();
            return answer;
        });
    }
    // The callback holds this object's address, so it must be gone before the members are.
    ~UserChoiceScript() { SetUserChoiceCallback({}); }
    UserChoiceScript(const UserChoiceScript&) = delete;
    UserChoiceScript& operator=(const UserChoiceScript&) = delete;

    std::vector<Question> Asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::int32_t> m_answers;
    std::vector<Question> m_asked;
};

} // namespace qel::test
