#pragma once

#include <source_location>
#include <string_view>

namespace qel {

// A mutex shared by every process of the user under one name (the
// single-instance guard). Held by the process, not by a thread; a holder
// that ends, however it ends, frees it.
class InterprocessNamedMutex
{
public:
    // Opens the mutex of that name, creating it when needed, without taking
    // it. Throws Error "failed to create mutex object: ..." when the system
    // refuses.
    explicit InterprocessNamedMutex(std::string_view name,
                                    std::source_location location = std::source_location::current());
    ~InterprocessNamedMutex();
    InterprocessNamedMutex(const InterprocessNamedMutex&) = delete;
    InterprocessNamedMutex& operator=(const InterprocessNamedMutex&) = delete;

    // True when taken without waiting, false while another holder has it.
    // Throws Error on any other failure.
    bool try_lock(std::source_location location = std::source_location::current());
    void unlock();

private:
    int m_fd = -1;
};

} // namespace qel
