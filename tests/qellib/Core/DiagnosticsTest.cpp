/*
 * Pins down the small support layer of the library: error codes with their categories and texts,
 * the two text conversions, and the assert, log and thread-name helpers. The error and conversion
 * tests run tables of samples through one loop, so a new case needs just a new row. The remaining
 * tests call a helper once or twice and compare the exact text that comes out. They share no
 * state, and their order does not matter.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "qel/Diagnostics.h"
#include "qel/Errors.h"

namespace {

TEST(ErrorCategories, NamesAndMessages)
{
    struct Case {
        boost::system::error_code code;
        const char* category;
        const char* message;
    };
    // Numbers cast from outside the named enumerators, such as 7 or 0x7fff, must still keep their
    // own category and give "unknown error".
    const Case cases[] = {
        {qel::make_error_code(qel::LibError::NotInitialized), "qel", "library not initialized"},
        {qel::make_error_code(static_cast<qel::LibError>(7)), "qel", "unknown error"},
        {qel::make_error_code(qel::DeviceError::Busy), "device", "device is busy"},
        {qel::make_error_code(qel::DeviceError::AlreadyInUse), "device", "device is already in use"},
        {qel::make_error_code(static_cast<qel::DeviceError>(3)), "device", "unknown error"},
        {qel::make_error_code(qel::EncryptionError::EncryptFailed), "crypt", "failed to encrypt using ORX enc"},
        {qel::make_error_code(qel::EncryptionError::DecryptFailed), "crypt", "failed to decrypt using ORX enc"},
        {qel::make_error_code(static_cast<qel::EncryptionError>(0x7fff)), "crypt", "unknown error"},
    };
    for (const Case& c : cases) {
        // The name is a C string, so its characters are compared; a plain equality would compare
        // the pointers.
        EXPECT_STREQ(c.code.category().name(), c.category);
        EXPECT_EQ(c.code.message(), c.message);
        EXPECT_TRUE(c.code.failed());
    }
    // The enumerations convert implicitly, so callers can compare by name.
    boost::system::error_code ec = qel::DeviceError::Busy;
    EXPECT_EQ(ec, qel::DeviceError::Busy);
    // Error codes are equal when both number and category agree, so codes of two enumerations stay
    // apart even if their numbers coincide.
    EXPECT_NE(ec, qel::EncryptionError::EncryptFailed);
}

TEST(TextConversion, AcceptsStrictUtf8AndRejectsTheRest)
{
    // The samples cover sequences of one to four bytes. The last one, F4 8F BF BF, is U+10FFFF,
    // the highest code point, so it marks the upper edge that must still pass.
    const std::string valid[] = {"", "COM3", "Ger\xC3\xA4t", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 "\xF4\x8F\xBF\xBF"};
    for (const std::string& text : valid) {
        EXPECT_EQ(qel::os_to_utf8(text), text);
        EXPECT_EQ(qel::utf8_to_os(text), text);
    }
    // Each sample breaks one rule of the encoding. C0 AF, for example, would decode to 2F, which
    // has a one-byte form, and ED A0 80 would be the surrogate U+D800.
    const std::string invalid[] = {
        "\x80",             // lone continuation byte
        "a\xC3",            // truncated sequence
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong three-byte form
        "\xED\xA0\x80",     // high surrogate
        "\xED\xBF\xBF",     // low surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",
    };
    for (const std::string& text : invalid) {
        for (auto convert : {&qel::os_to_utf8, &qel::utf8_to_os}) {
            try {
                convert(text);
                // This failure does not end the test, so the remaining samples still run.
                // PrintToString keeps the stray bytes readable in the report.
                ADD_FAILURE() << "accepted " << testing::PrintToString(text);
            } catch (const std::range_error& e) {
                EXPECT_STREQ(e.what(), "bad conversion");
            }
        }
    }
}

TEST(Diagnostics, AssertThrowsTheGivenTextOnlyWhenFalse)
{
    EXPECT_NO_THROW(qel::Assert(true, "never"));
    try {
        qel::Assert(false, "port table is empty");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "port table is empty");
    }
}

TEST(Diagnostics, LogMessageWritesOneLine)
{
    testing::internal::CaptureStdout();
    qel::LogMessage("hello", qel::LogLevel::Information);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
}

TEST(Diagnostics, ThreadNamesAreCutToWhatTheSystemKeeps)
{
    // A separate thread takes the name, so the test runner's own thread keeps its name. Linux
    // holds 16 bytes with the closing null, which leaves the 15 characters "a thread name l".
    std::thread([] {
        qel::SetThreadName("a thread name longer than fifteen");
        EXPECT_EQ(qel::GetThreadName(), "a thread name l");
    }).join();
}

} // namespace
