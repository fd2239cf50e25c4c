#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

// Where Debian's gerbv package installs its example layers: real CAD output
// of many makers and ages, the inputs the reader is held to besides our own.
inline constexpr const char* kGerbvExamplesFolder = "/usr/share/doc/gerbv/examples";

// Why a test that reads the examples has nothing to read.
inline std::string GerberExamplesAbsent()
{
    return std::string("gerbv's example layers are not installed (") + kGerbvExamplesFolder +
           "); scripts/install-deps.sh installs them";
}

// Whether a test without the examples fails rather than skips: under CI,
// whose set-up installs them, as a missing display or OpenGL context fails
// there.
inline bool GerberExamplesRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

struct GerberExampleFile
{
    std::string name; // path under the examples folder, without any ".gz"
    std::string path; // the file as installed (possibly compressed)
    bool compressed = false;
};

// Every file of the examples, sorted by name; empty when gerbv is absent.
inline std::vector<GerberExampleFile> GerberExampleFiles()
{
    std::vector<GerberExampleFile> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(kGerbvExamplesFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        if (!it->is_regular_file())
            continue;
        GerberExampleFile file;
        file.path = it->path().string();
        file.name = std::filesystem::relative(it->path(), kGerbvExamplesFolder).string();
        file.compressed = file.name.ends_with(".gz");
        if (file.compressed)
            file.name.resize(file.name.size() - 3);
        files.push_back(std::move(file));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

// The file's text, unpacked when it is compressed; nothing when it cannot
// be read.
inline std::optional<std::string> ReadGerberExample(const GerberExampleFile& file)
{
    if (!file.compressed)
    {
        std::ifstream in(file.path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string command = "gzip -dc '" + file.path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return text;
}

} // namespace qel::test
