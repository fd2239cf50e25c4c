#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "support/GlContext.h"

namespace qel::bench {

// Drawing benchmarks run on the shared headless context; without one they
// are skipped with the reason instead of timing nothing.
inline bool HaveGlContext(benchmark::State& state)
{
    std::string failure;
    if (test::SharedGlContext(&failure) != nullptr)
        return true;
    state.SkipWithError(("no OpenGL 4.3 core context: " + failure).c_str());
    return false;
}

} // namespace qel::bench
