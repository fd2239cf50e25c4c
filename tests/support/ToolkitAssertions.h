#pragma once

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>

#include <dlfcn.h>

#include <string>
#include <vector>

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

// Fails the running test on every warning or critical message GTK, GDK and
// GLib log while it lives: a critical is a call the library refused, whose
// caller goes on as though it had been made.
class FailOnGtkWarnings
{
public:
    FailOnGtkWarnings()
    {
        if (Calls().set == nullptr || Calls().remove == nullptr)
            return;
        for (const char* domain : kDomains)
            m_handlers.push_back(Calls().set(domain, kWarningOrWorse, &Fail, nullptr));
    }
    ~FailOnGtkWarnings()
    {
        for (std::size_t i = 0; i < m_handlers.size(); ++i)
            Calls().remove(kDomains[i], m_handlers[i]);
    }
    FailOnGtkWarnings(const FailOnGtkWarnings&) = delete;
    FailOnGtkWarnings& operator=(const FailOnGtkWarnings&) = delete;

private:
    // GLib's critical and warning levels.
    static constexpr int kWarningOrWorse = (1 << 3) | (1 << 4);
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject"};

    using Handler = void (*)(const char* domain, int level, const char* message, void* data);
    struct LogCalls
    {
        unsigned (*set)(const char*, int, Handler, void*) =
            reinterpret_cast<unsigned (*)(const char*, int, Handler, void*)>(::dlsym(RTLD_DEFAULT, "g_log_set_handler"));
        void (*remove)(const char*, unsigned) =
            reinterpret_cast<void (*)(const char*, unsigned)>(::dlsym(RTLD_DEFAULT, "g_log_remove_handler"));
    };
    static const LogCalls& Calls()
    {
        static const LogCalls calls;
        return calls;
    }

    static void Fail(const char* domain, int, const char* message, void*)
    {
        ADD_FAILURE() << domain << ": " << message;
    }

    std::vector<unsigned> m_handlers;
};

} // namespace qel::test
