#pragma once

#include <benchmark/benchmark.h>

#include <wx/log.h>

#include <exception>
#include <filesystem>

#include "GUI/Graphics/SharedGLContext.h"
#include "WxBench.h"
#include "support/GlContext.h"

namespace qel::bench {

// The toolkit's shared OpenGL context on the benchmark's X server (Mesa's
// software rasteriser under Xvfb), made once, with the graphics engine
// loaded from the source tree's assets. The views load their shaders by
// relative path, as the application does beside its assets, so the program
// then runs at the source tree's root. Without a context the benchmark is
// skipped.
inline bool StartWxGl(benchmark::State& state)
{
    if (!StartWx(state))
        return false;
    static SharedGLContext* context = []() -> SharedGLContext* {
        try
        {
            auto* made = new SharedGLContext([] { test::LoadGraphicsFromSourceRoot(nullptr); });
            std::filesystem::current_path(test::SourcePath(""));
            return made;
        }
        catch (const std::exception& e)
        {
            wxLogError("%s", e.what());
            return nullptr;
        }
    }();
    if (context == nullptr)
        state.SkipWithError("no shared OpenGL context on the X server");
    return context != nullptr;
}

} // namespace qel::bench
