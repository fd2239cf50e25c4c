#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace qel::test {

// Start-up state (the data folder's path, the logger, VISA, the graphics
// layer, the library context) is made once per process, so each case runs
// in a child forked from the test. `body` returns what went wrong, or
// nothing; the child's text appears in the failure.
inline void InForkedChild(const std::function<std::string()>& body)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::string failure;
            try
            {
                failure = body();
            }
            catch (const std::exception& e)
            {
                failure = std::string("unexpected exception: ") + e.what();
            }
            if (!failure.empty())
                std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace qel::test
