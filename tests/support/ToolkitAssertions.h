#pragma once

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

// Records the warning and critical messages that GTK, GDK and GLib log while
// it lives. GTK logs most of them through GLib's structured log, which
// passes by the per-domain handlers: they are caught at GLib's one writer,
// installed for the process on first use, which hands every message on to
// GLib's own writer as before. Messages may come from any thread.
class GtkLogCapture
{
public:
    struct Message
    {
        std::string domain;
        std::string text;
    };
    using Listener = std::function<void(const Message&)>;

    explicit GtkLogCapture(Listener listener = {}) : m_listener(std::move(listener))
    {
        Writer& writer = TheWriter();
        std::lock_guard lock(writer.mutex);
        writer.captures.push_back(this);
    }
    ~GtkLogCapture()
    {
        Writer& writer = TheWriter();
        std::lock_guard lock(writer.mutex);
        std::erase(writer.captures, this);
    }
    GtkLogCapture(const GtkLogCapture&) = delete;
    GtkLogCapture& operator=(const GtkLogCapture&) = delete;

    // False where GLib's writer could not be reached: nothing is recorded.
    static bool Works() { return TheWriter().installed; }

    std::vector<Message> Messages() const
    {
        std::lock_guard lock(TheWriter().mutex);
        return m_messages;
    }
    std::size_t Count() const { return Messages().size(); }
    void Clear()
    {
        std::lock_guard lock(TheWriter().mutex);
        m_messages.clear();
    }
    // One line per message, for a test's failure text.
    std::string Text() const
    {
        std::string text;
        for (const Message& message : Messages())
            text += message.domain + ": " + message.text + "\n";
        return text;
    }

private:
    // GLib's field and writer types, by their layout: the program has no
    // GLib headers.
    struct LogField
    {
        const char* key;
        const void* value;
        long length;
    };
    using WriterFunc = int (*)(int level, const LogField* fields, std::size_t count, void* data);

    struct Writer
    {
        Writer()
        {
            using SetWriter = void (*)(WriterFunc, void*, void (*)(void*));
            const auto set = reinterpret_cast<SetWriter>(::dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
            fallback = reinterpret_cast<WriterFunc>(::dlsym(RTLD_DEFAULT, "g_log_writer_default"));
            if (set == nullptr || fallback == nullptr)
                return;
            set(&Write, nullptr, nullptr);
            installed = true;
        }

        std::mutex mutex;
        std::vector<GtkLogCapture*> captures;
        WriterFunc fallback = nullptr;
        bool installed = false;
    };

    static Writer& TheWriter()
    {
        static Writer writer;
        return writer;
    }

    static std::string FieldText(const LogField& field)
    {
        const char* text = static_cast<const char*>(field.value);
        if (text == nullptr)
            return {};
        return field.length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(field.length));
    }

    static int Write(int level, const LogField* fields, std::size_t count, void* data)
    {
        Writer& writer = TheWriter();
        if ((level & kWarningOrWorse) != 0)
        {
            Message message;
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::string_view key(fields[i].key);
                if (key == "GLIB_DOMAIN")
                    message.domain = FieldText(fields[i]);
                else if (key == "MESSAGE")
                    message.text = FieldText(fields[i]);
            }
            if (std::ranges::find(kDomains, message.domain) != std::end(kDomains))
            {
                std::vector<Listener> listeners;
                {
                    std::lock_guard lock(writer.mutex);
                    for (GtkLogCapture* capture : writer.captures)
                    {
                        capture->m_messages.push_back(message);
                        if (capture->m_listener)
                            listeners.push_back(capture->m_listener);
                    }
                }
                for (const Listener& listener : listeners)
                    listener(message);
            }
        }
        return writer.fallback(level, fields, count, data);
    }

    // GLib's critical and warning levels.
    static constexpr int kWarningOrWorse = (1 << 3) | (1 << 4);
    static constexpr std::string_view kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject"};

    Listener m_listener;
    std::vector<Message> m_messages;
};

// Fails the running test on every warning or critical message GTK, GDK and
// GLib log while it lives: a critical is a call the library refused, whose
// caller goes on as though it had been made.
class FailOnGtkWarnings
{
public:
    FailOnGtkWarnings()
        : m_capture([](const GtkLogCapture::Message& message)
                    { ADD_FAILURE() << message.domain << ": " << message.text; })
    {
    }

private:
    GtkLogCapture m_capture;
};

} // namespace qel::test
