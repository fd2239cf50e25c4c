#pragma once

#include "RVL/App/Gerber/GerberMesh.h"
#include "RVL/Base/Error.h"

#include <gtest/gtest.h>

#include <BaseErrorListener.h>
#include <Recognizer.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// Every index names an existing vertex and there is one coverage byte per
// vertex, whatever was drawn.
inline void ExpectMeshValid(const GerberMesh& mesh)
{
    EXPECT_EQ(mesh.positions.size(), mesh.coverage.size());
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    for (std::uint32_t index : mesh.indices)
        ASSERT_LT(index, mesh.positions.size());
}

// Runs f and checks that it throws Error whose text ends with message.
template <class F>
void ExpectErrorMessage(F&& f, std::string_view message)
{
    try
    {
        f();
        ADD_FAILURE() << "expected Error \"" << message << "\"";
    }
    catch (const Error& e)
    {
        const std::string text = e.what();
        EXPECT_TRUE(text.size() >= message.size() && text.ends_with(message)) << text;
    }
}

// Counts the syntax and recognition errors that lexer or parser report.
class ErrorCounter : public antlr4::BaseErrorListener
{
public:
    void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string&,
                     std::exception_ptr) override
    {
        ++count;
    }
    int count = 0;
};

// The format and unit statements every test layer starts with.
inline const std::string kHeader = "%MOMM*%%FSLAX26Y26*%";

// Whether two arrays hold the same bytes: floats compared as stored, so that
// a NaN or a signed zero that differs shows.
template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

} // namespace qel::test
