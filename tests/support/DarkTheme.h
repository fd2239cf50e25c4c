#pragma once

#include <dlfcn.h>

namespace qel::test {

// The theme's dark variant, as GTK_THEME=Adwaita:dark or a desktop's dark
// style gives it, set on the running program as a desktop sets it: every
// window follows, and the toolkit forgets the colours it had read from the
// theme. Undone when it goes. GTK's calls are looked up in the process: the
// program has no GTK headers.
class DarkTheme
{
public:
    DarkTheme()
    {
        if (m_settings == nullptr || m_get == nullptr || m_set == nullptr || m_notify == nullptr)
            return;
        m_get(m_settings, "gtk-application-prefer-dark-theme", &m_before, nullptr);
        m_set(m_settings, "gtk-application-prefer-dark-theme", 1, nullptr);
        AnnounceThemeChange();
        m_applied = true;
    }
    ~DarkTheme()
    {
        if (!m_applied)
            return;
        m_set(m_settings, "gtk-application-prefer-dark-theme", m_before, nullptr);
        AnnounceThemeChange();
    }
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;

    // False where GTK's settings could not be reached: the theme is as it was.
    bool Applied() const { return m_applied; }

private:
    using GetSettings = void* (*)();
    using Property = void (*)(void* object, const char* name, ...);
    using Notify = void (*)(void* object, const char* name);

    template <class F>
    static F Call(const char* name)
    {
        return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }

    static void* Settings()
    {
        const auto get = Call<GetSettings>("gtk_settings_get_default");
        return get != nullptr ? get() : nullptr;
    }

    // The toolkit drops the colours it read from the theme when GTK says the
    // theme changed.
    void AnnounceThemeChange() const { m_notify(m_settings, "gtk-theme-name"); }

    void* m_settings = Settings();
    Property m_get = Call<Property>("g_object_get");
    Property m_set = Call<Property>("g_object_set");
    Notify m_notify = Call<Notify>("g_object_notify");
    int m_before = 0;
    bool m_applied = false;
};

} // namespace qel::test
