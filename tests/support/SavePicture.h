#pragma once

#include "RVL/Image/Image.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qel::test {

// Keeps a rendered picture as <folder>/<name>.png when the environment
// variable names a folder, so that a person can look at what a test drew.
inline void SavePictureIfAsked(const char* variable, const Image& image, const std::string& name)
{
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0')
        return;
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary) << image.EncodePNG();
}

} // namespace qel::test
