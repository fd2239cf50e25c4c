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

TEST(StoppableUserChoice, AQuestionStoppedOnItsWayToTheScreenCarriesItsWithdrawal)
{
    // What the helper's question tells whoever shows it: -1 not asked yet,
    // 0 not withdrawn, 1 withdrawn, 2 nothing to tell.
    static std::atomic<int> seen{-1};
    SetUserChoiceCallback([](const UserChoiceRequest&) {
        const auto withdrawn = GetThreadUserChoiceWithdrawn();
        seen = !withdrawn ? 2 : withdrawn->load() ? 1 : 0;
        return 0;
    });
    const struct
    {
        const char* name;
        bool stopOnTheWay;
        std::int32_t answer;
        int seen;
        std::size_t withdrawals;
    } cases[] = {
        {"stopped after the helper's last look", true, StoppableUserChoice::NoChoice, 1, 1},
        {"never stopped", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = -1;
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> withdrawals{0};
        auto held = std::make_shared<std::promise<void>>();
        std::future<void> helperHeld = held->get_future();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        if (!c.stopOnTheWay)
            release.set_value();
        std::future<std::int32_t> answer = std::async(std::launch::async, [&, held, released] {
            StoppableUserChoice handler(stop, 1ms, [&](std::thread::id) { ++withdrawals; });
            handler.SetBeforeAskHook([held, released] {
                held->set_value();
                released.wait();
            });
            ThreadTaskEventHandlerScope scope(&handler);
            return AskForUserChoice(Question);
        });
        helperHeld.get();
        if (c.stopOnTheWay) {
            stop = true;
            // The asker gives up while its helper has not asked yet.
            const std::future_status gaveUp = answer.wait_for(30s);
            release.set_value();
            ASSERT_EQ(gaveUp, std::future_status::ready);
        }
        EXPECT_EQ(answer.get(), c.answer);
        EXPECT_EQ(withdrawals.load(), c.withdrawals);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (seen.load() == -1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(seen.load(), c.seen);
    }
    SetUserChoiceCallback({});
}

} // namespace
} // namespace qel
