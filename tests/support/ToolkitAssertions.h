#pragma once

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>

#include <string>

namespace qel::test {

// Fails the running test on every toolkit assertion while it lives. The
// toolkit's own handler shows a dialog that blocks the test; the user who
// meets one has usually lost the program a moment later.
class FailOnToolkitAssertions
{
public:
    FailOnToolkitAssertions() : m_previous(wxSetAssertHandler(&Fail)) {}
    ~FailOnToolkitAssertions() { wxSetAssertHandler(m_previous); }
    FailOnToolkitAssertions(const FailOnToolkitAssertions&) = delete;
    FailOnToolkitAssertions& operator=(const FailOnToolkitAssertions&) = delete;

private:
    static void Fail(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
    {
        const std::string where(file.utf8_str());
        ADD_FAILURE_AT(where.c_str(), line) << "toolkit assertion in " << function.utf8_str() << ": \""
                                            << condition.utf8_str() << "\" " << message.utf8_str();
    }

    wxAssertHandler_t m_previous;
};

} // namespace qel::test
