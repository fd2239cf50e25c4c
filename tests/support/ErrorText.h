#pragma once

#include "RVL/Base/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qel::test {

// The text of the Error that action throws; a test failure when it throws none.
inline std::string ErrorText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const Error& e)
    {
        return e.what();
    }
    ADD_FAILURE() << "no Error thrown";
    return {};
}

} // namespace qel::test

namespace qel::test {

// The text of the std::exception that action throws; a test failure when it
// throws none.
inline std::string ExceptionText(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    ADD_FAILURE() << "no exception thrown";
    return {};
}

} // namespace qel::test
