#include "RVL/App/UserChoice/UserChoice.h"

#include "RVL/Base/Error.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace qel {
namespace {

class UserChoice : public testing::Test
{
protected:
    void TearDown() override { SetUserChoiceCallback({}); }
};

TEST_F(UserChoice, WithoutCallbackThrows)
{
    const UserChoiceRequest request{"Title", "Message", {"OK"}};
    const std::string text = test::ErrorText([&] { AskForUserChoice(request); });
    EXPECT_TRUE(text.ends_with(") input is required but no callback was set")) << text;
}

TEST_F(UserChoice, CallbackSeesTheRequestAndAnswers)
{
    UserChoiceRequest seen;
    SetUserChoiceCallback([&](const UserChoiceRequest& r) {
        seen = r;
        return 1;
    });
    const UserChoiceRequest request{
        "Unreachable scan point",
        "The list of locations you specified includes some that are inaccessible.\n\nCancel?",
        {"Skip inaccessible points", "Cancel scanning"}};
    EXPECT_EQ(AskForUserChoice(request), 1);
    EXPECT_EQ(seen.title, "Unreachable scan point");
    ASSERT_EQ(seen.choices.size(), 2u);
    EXPECT_EQ(seen.choices[0], "Skip inaccessible points");

    // Any thread may ask.
    int answer = -1;
    std::thread([&] { answer = AskForUserChoice(request); }).join();
    EXPECT_EQ(answer, 1);
}

TEST_F(UserChoice, SecondCallbackReplacesAndDestroysTheFirst)
{
    auto firstAlive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = firstAlive;
    int firstCalls = 0;
    SetUserChoiceCallback([&, keep = std::move(firstAlive)](const UserChoiceRequest&) {
        ++firstCalls;
        return 0;
    });
    SetUserChoiceCallback([](const UserChoiceRequest&) { return 2; });
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(AskForUserChoice({"t", "m", {"a", "b", "c"}}), 2);
    EXPECT_EQ(firstCalls, 0);
}

TEST_F(UserChoice, CallbackExceptionsPassThrough)
{
    SetUserChoiceCallback([](const UserChoiceRequest&) -> std::int32_t { throw std::runtime_error("dialog closed"); });
    EXPECT_THROW(AskForUserChoice({"t", "m", {"a"}}), std::runtime_error);
}

class RecordingHandler : public TaskEventHandler
{
public:
    TaskEventResponse OnTaskEvent(TaskEvent event, std::int32_t value) override
    {
        last = event;
        lastValue = value;
        return event == TaskEvent::MoveBoardDown ? TaskEventResponse::Declined : TaskEventResponse::GoOn;
    }
    TaskEvent last{};
    std::int32_t lastValue = -1;
};

TEST(TaskEvents, HandlerIsPerThreadAndGetsTheValue)
{
    EXPECT_EQ(PostTaskEvent(TaskEvent::Started, 0), 1); // no handler: the default

    RecordingHandler handler;
    SetThreadTaskEventHandler(&handler);
    EXPECT_EQ(PostTaskEvent(TaskEvent::MoveBoardDown, 7), 2);
    EXPECT_EQ(handler.last, TaskEvent::MoveBoardDown);
    EXPECT_EQ(handler.lastValue, 7);
    EXPECT_EQ(PostTaskEvent(TaskEvent::PositionUnreachable, -3), 0);
    EXPECT_EQ(handler.lastValue, -3);

    int other = -1;
    std::thread([&] { other = PostTaskEvent(TaskEvent::MoveBoardDown, 7); }).join();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(handler.last, TaskEvent::PositionUnreachable);

    SetThreadTaskEventHandler(nullptr);
    EXPECT_EQ(PostTaskEvent(TaskEvent::Finished, 0), 1);
}

TEST_F(UserChoice, QuestionsOnAHandlersThreadReachTheCallbackThroughIt)
{
    // A handler that does not take questions over leaves them to the callback.
    RecordingHandler handler;
    SetThreadTaskEventHandler(&handler);
    SetUserChoiceCallback([](const UserChoiceRequest& r) { return static_cast<std::int32_t>(r.choices.size()); });
    EXPECT_EQ(AskForUserChoice({"t", "m", {"a", "b", "c"}}), 3);
    SetUserChoiceCallback({});
    const std::string text = test::ErrorText([&] { AskForUserChoice({"t", "m", {"a"}}); });
    EXPECT_TRUE(text.ends_with(") input is required but no callback was set")) << text;
    SetThreadTaskEventHandler(nullptr);
}

} // namespace
} // namespace qel
