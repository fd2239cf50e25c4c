#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace qel::test {

// Keeps what the process writes to its standard error, from any library and
// any thread, in a file of `folder` while it lives; Text() reads it back.
// Libraries below the toolkit (pixman, for one) write their complaints
// there directly, where no log handler hears them.
class StderrCapture
{
public:
    explicit StderrCapture(const std::string& folder) : m_path(folder + "/stderr.txt")
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_saved >= 0 && file >= 0)
            m_capturing = ::dup2(file, STDERR_FILENO) >= 0;
        if (file >= 0)
            ::close(file);
    }
    ~StderrCapture() { Stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool Works() const { return m_capturing; }

    // Writes go to the real standard error again; the capture is kept.
    void Stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    std::string Text() const
    {
        std::fflush(stderr);
        std::ifstream in(m_path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string m_path;
    int m_saved = -1;
    bool m_capturing = false;
};

} // namespace qel::test
