#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "RVL/App/UserChoice/StoppableUserChoice.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

const UserChoiceRequest Question{"Dobot Magician E6 Error", "The arm stopped.", {"Clear Errors", "Cancel"}};

TEST(StoppableUserChoice, PassesTheAnswerOnWhileNotStopped)
{
    SetUserChoiceCallback([](const UserChoiceRequest& r) { return r.choices.size() == 2 ? 1 : 0; });
    std::atomic<bool> stop{false};
    StoppableUserChoice handler(stop, 1ms);
    ThreadTaskEventHandlerScope scope(&handler);
    EXPECT_EQ(AskForUserChoice(Question), 1);
    SetUserChoiceCallback({});
}

TEST(StoppableUserChoice, AStopEndsAPendingQuestionAsClosed)
{
    // The answer would come from a GUI thread that is busy joining the
    // asker: it never comes until the asker has given up.
    // The callback captures nothing: the helper thread that asked it may
    // still be returning from it when the next test installs another.
    static std::promise<void> release;
    static const std::shared_future<void> released = release.get_future().share();
    static std::atomic<bool> answered{false};
    static std::promise<std::thread::id> askedOn;
    SetUserChoiceCallback([](const UserChoiceRequest&) {
        askedOn.set_value(std::this_thread::get_id());
        released.wait();
        answered = true;
        return 0;
    });
    std::atomic<bool> stop{false};
    // The question left open is handed on to be taken off the screen.
    std::vector<std::thread::id> withdrawn;
    std::future<std::int32_t> answer = std::async(std::launch::async, [&] {
        StoppableUserChoice handler(stop, 1ms, [&](std::thread::id asker) { withdrawn.push_back(asker); });
        ThreadTaskEventHandlerScope scope(&handler);
        return AskForUserChoice(Question);
    });
    const std::thread::id asker = askedOn.get_future().get();
    EXPECT_EQ(answer.wait_for(20ms), std::future_status::timeout);
    stop = true;
    EXPECT_EQ(answer.get(), StoppableUserChoice::NoChoice);
    EXPECT_EQ(withdrawn, std::vector<std::thread::id>{asker});
    release.set_value();
    // Once stopped, nothing more is asked.
    StoppableUserChoice handler(stop, 1ms);
    EXPECT_EQ(handler.OnUserChoice(Question), StoppableUserChoice::NoChoice);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    SetUserChoiceCallback({});
}

} // namespace
} // namespace qel
