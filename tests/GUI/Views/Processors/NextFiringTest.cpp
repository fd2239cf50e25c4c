// A wait for a signal's next firing that the window's thread watches
// without blocking: it ends with a firing on another thread, never misses
// one that the request sets off at once, and ends, rather than never, once
// the signal is gone with its processor.
#include "GUI/Views/Processors/ProcessorThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace qel {
namespace {

TEST(NextFiring, EndsWhenTheSignalFiresOnAnotherThreadOrIsGone)
{
    auto signal = std::make_unique<boost::signals2::signal<void()>>();
    EXPECT_TRUE(NextFiring(*signal, [&] { (*signal)(); }).HasEnded());

    NextFiring fired(*signal, [] {});
    EXPECT_FALSE(fired.HasEnded());
    std::thread([&] { (*signal)(); }).join();
    EXPECT_TRUE(fired.HasEnded());
    fired.Wait();

    NextFiring orphaned(*signal, [] {});
    EXPECT_FALSE(orphaned.HasEnded());
    signal.reset();
    EXPECT_TRUE(orphaned.HasEnded());
}

} // namespace
} // namespace qel
