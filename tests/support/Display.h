#pragma once

#include <string>

#include <sys/types.h>

namespace qel::test {

// A private X server (Xvfb) for one test program, for every test that needs
// a display. The server chooses a free display number itself (-displayfd),
// so test programs started in parallel never collide, and it is killed by
// the kernel as soon as the thread that started it ends (PR_SET_PDEATHSIG):
// a test program that crashes or is killed leaves no server behind.
//
// The screen is 1280 x 1024 logical pixels unless a test program asks for
// another size: times GDK_SCALE in physical ones when the test program runs
// at a display scale above 1.
//
// Start it from the thread that lives as long as the server should (the
// main thread: a test suite's SetUpTestSuite, or a global environment).
class Display
{
public:
    // Starts the server with a screen of that many logical pixels and
    // points DISPLAY at it. Ok() tells whether it runs.
    explicit Display(int width = 1280, int height = 1024);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Ok() const { return m_pid > 0; }
    // ":N" once running.
    const std::string& Name() const { return m_name; }
    // Why the server is not running (empty when it is).
    const std::string& Problem() const { return m_problem; }

    // In CI a test that needs a display fails rather than skips without one.
    static bool Required();

private:
    void Stop();

    pid_t m_pid = -1;
    std::string m_name;
    std::string m_problem;
};

} // namespace qel::test

// Ends the calling test (or SetUp) when `display` has no server: a failure
// under CI, a skip elsewhere.
#define RVL_REQUIRE_DISPLAY(display)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(display).Ok())                                                                                 \
        {                                                                                                    \
            if (::qel::test::Display::Required())                                                            \
                GTEST_FAIL() << "no X server for this test: " << (display).Problem();                     \
            else                                                                                             \
                GTEST_SKIP() << "no X server for this test: " << (display).Problem();                     \
        }                                                                                                    \
    } while (false)
