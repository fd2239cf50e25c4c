#pragma once

#include "support/GlContext.h"

#include <filesystem>

namespace qel::test {

// The working directory at the repository's root while it lives, where the
// shader assets and fonts lie.
class AtSourceRoot
{
public:
    AtSourceRoot() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(SourcePath("")); }
    ~AtSourceRoot() { std::filesystem::current_path(m_previous); }
    AtSourceRoot(const AtSourceRoot&) = delete;
    AtSourceRoot& operator=(const AtSourceRoot&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace qel::test
