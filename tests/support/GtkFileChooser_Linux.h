#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <wx/filedlg.h>

namespace qel::test {

// The toolkit's native file dialog as a user meets it: its name field, its
// Save button and the question it asks itself before it replaces a file,
// none of which the toolkit's own calls reach. The GTK calls are those the
// toolkit has loaded already, found by name, without GTK's headers.
class GtkFileChooser
{
public:
    // The name field as the dialog fills it, the part it selects for typing
    // over in brackets: "[board].rvl".
    static std::optional<std::string> NameField(wxFileDialog& dialog)
    {
        void* entry = Entry(dialog);
        if (entry == nullptr)
            return std::nullopt;
        const std::string text = Text(entry);
        int start = 0, end = 0;
        if (Call<int (*)(void*, int*, int*)>("gtk_editable_get_selection_bounds")(entry, &start, &end) == 0)
            return text;
        const auto at = [&](int characters) { return ByteOffset(text, characters); };
        return text.substr(0, at(start)) + "[" + text.substr(at(start), at(end) - at(start)) + "]" +
               text.substr(at(end));
    }

    // Types `text` into the name field as a hand does: over what is selected,
    // at the cursor. False while the dialog has no name field in focus yet.
    static bool Type(wxFileDialog& dialog, std::string_view text)
    {
        void* entry = Entry(dialog);
        if (entry == nullptr)
            return false;
        Call<void (*)(void*)>("gtk_editable_delete_selection")(entry);
        int position = Call<int (*)(void*)>("gtk_editable_get_position")(entry);
        const std::string typed(text);
        Call<void (*)(void*, const char*, int, int*)>("gtk_editable_insert_text")(entry, typed.c_str(),
                                                                                 static_cast<int>(typed.size()),
                                                                                 &position);
        Call<void (*)(void*, int)>("gtk_editable_set_position")(entry, position);
        return true;
    }

    // Presses the dialog's Save (or Open) button.
    static bool PressAccept(wxFileDialog& dialog)
    {
        void* button = Call<void* (*)(void*, int)>("gtk_dialog_get_widget_for_response")(dialog.GetHandle(), kAccept);
        if (button == nullptr)
            return false;
        Call<void (*)(void*)>("gtk_button_clicked")(button);
        return true;
    }

    // When the dialog asks whether to replace a file, answers Replace (true)
    // or Cancel and gives the question; otherwise nothing.
    static std::optional<std::string> AnswerReplaceQuestion(wxFileDialog& dialog, bool replace)
    {
        struct List
        {
            void* data;
            List* next;
            List* previous;
        };
        const auto messageType = Call<std::size_t (*)()>("gtk_message_dialog_get_type")();
        List* const windows = Call<List* (*)()>("gtk_window_list_toplevels")();
        std::optional<std::string> question;
        for (List* w = windows; w != nullptr && !question; w = w->next)
            if (IsA(w->data, messageType) && Call<int (*)(void*)>("gtk_widget_get_visible")(w->data) != 0 &&
                Call<void* (*)(void*)>("gtk_window_get_transient_for")(w->data) == dialog.GetHandle())
            {
                char* text = nullptr;
                Call<void (*)(void*, const char*, ...)>("g_object_get")(w->data, "text", &text, nullptr);
                question = text != nullptr ? text : "";
                Call<void (*)(void*)>("g_free")(text);
                Call<void (*)(void*, int)>("gtk_dialog_response")(w->data, replace ? kAccept : kCancel);
            }
        Call<void (*)(List*)>("g_list_free")(windows);
        return question;
    }

private:
    static constexpr int kAccept = -3; // GTK_RESPONSE_ACCEPT
    static constexpr int kCancel = -6; // GTK_RESPONSE_CANCEL

    template <typename F>
    static F Call(const char* name)
    {
        void* f = ::dlsym(RTLD_DEFAULT, name);
        if (f == nullptr)
            throw std::runtime_error(std::string("the toolkit has not loaded ") + name);
        return reinterpret_cast<F>(f);
    }

    static bool IsA(void* object, std::size_t type)
    {
        return object != nullptr && Call<int (*)(void*, std::size_t)>("g_type_check_instance_is_a")(object, type) != 0;
    }

    // The focused text field of the dialog: its name field in a save dialog.
    static void* Entry(wxFileDialog& dialog)
    {
        void* focus = Call<void* (*)(void*)>("gtk_window_get_focus")(dialog.GetHandle());
        return IsA(focus, Call<std::size_t (*)()>("gtk_editable_get_type")()) ? focus : nullptr;
    }

    static std::string Text(void* entry)
    {
        char* chars = Call<char* (*)(void*, int, int)>("gtk_editable_get_chars")(entry, 0, -1);
        std::string text = chars != nullptr ? chars : "";
        Call<void (*)(void*)>("g_free")(chars);
        return text;
    }

    // Field positions count characters; UTF-8 continuation bytes are not one.
    static std::size_t ByteOffset(const std::string& text, int characters)
    {
        std::size_t at = 0;
        for (int c = 0; c < characters && at < text.size(); ++c)
            do
                ++at;
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
        return at;
    }
};

} // namespace qel::test
