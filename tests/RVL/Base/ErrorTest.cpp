/*
 * Checks the text and source location an Error carries, and the helpers that turn HRESULT and
 * errno codes into messages. Expected line numbers come from a captured source_location, so the
 * tests survive edits that move lines.
 */
#include "RVL/Base/Error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qel {
namespace {

TEST(Error, TextIsLineInParenthesesThenMessage)
{
    const auto where = std::source_location::current();
    Error e("Failed to write file", where);
    EXPECT_EQ(std::string(e.what()), "(" + std::to_string(where.line()) + ") Failed to write file");
}

TEST(Error, LocationAloneIsUnspecified)
{
    Error e;
    EXPECT_STREQ(e.what(), "unspecified error");
}

TEST(Error, BracesReachTheTextUnchanged)
{
    // No arguments are given, so the braces must not be treated as format fields.
    Error e("value {} and {0}");
    EXPECT_NE(std::string(e.what()).find(") value {} and {0}"), std::string::npos);
}

TEST(Error, CopyKeepsTextFileAndLine)
{
    Error a("x");
    Error b = a;
    EXPECT_STREQ(a.what(), b.what());
    EXPECT_EQ(a.Location().line(), b.Location().line());
    EXPECT_STREQ(a.Location().file_name(), b.Location().file_name());
}

TEST(Error, HResultFallbackTexts)
{
    // The number is the offset from 0x80040200, here 1. The base value itself gets the unknown
    // text.
    EXPECT_EQ(HResultMessage(static_cast<std::int32_t>(0x80040201u)), "IDispatch error #1");
    EXPECT_EQ(HResultMessage(static_cast<std::int32_t>(0x80040200u)), "Unknown error 0x80040200");
}

TEST(Error, SystemErrorTexts)
{
    EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(GetSystemErrorText(99999), "");
}

TEST(Error, MadeFromSystemErrorsNameTheCaller)
{
    const auto here = std::source_location::current();
    // MakeLastError reads errno, so it is set directly before the call; MakeSystemError takes its
    // code as an argument.
    errno = EACCES;
    const Error last = MakeLastError(here);
    EXPECT_EQ(std::string(last.what()), "(" + std::to_string(here.line()) + ") Permission denied");
    EXPECT_STREQ(last.Location().function_name(), here.function_name());

    const Error system = MakeSystemError(ENOSPC, here);
    EXPECT_EQ(std::string(system.what()), "(" + std::to_string(here.line()) + ") No space left on device");
}

} // namespace
} // namespace qel
