/*
 * Defines three Boost error categories, for the library, its devices and its encryption, with the
 * texts for their codes. The make_error_code overloads pair an enumerator's number with the
 * matching category, which later turns that number back into text.
 */
#include "qel/Errors.h"

namespace qel {

const char* LibErrorCategory::name() const noexcept
{
    return "qel";
}

std::string LibErrorCategory::message(int value) const
{
    return value == static_cast<int>(LibError::NotInitialized) ? "library not initialized" : "unknown error";
}

// Boost compares categories without an id of their own by address, so all codes must refer to this
// one instance. It is built on first use, which C++ makes thread-safe.
const LibErrorCategory& LibErrorCategory::Get()
{
    static const LibErrorCategory category;
    return category;
}

const char* DeviceErrorCategory::name() const noexcept
{
    return "device";
}

std::string DeviceErrorCategory::message(int value) const
{
    switch (static_cast<DeviceError>(value)) {
    case DeviceError::Busy: return "device is busy";
    case DeviceError::AlreadyInUse: return "device is already in use";
    }
    // Reached for a number that is no listed enumerator, as an error code can carry any int.
    return "unknown error";
}

const DeviceErrorCategory& DeviceErrorCategory::Get()
{
    static const DeviceErrorCategory category;
    return category;
}

const char* EncryptionErrorCategory::name() const noexcept
{
    return "crypt";
}

std::string EncryptionErrorCategory::message(int value) const
{
    switch (static_cast<EncryptionError>(value)) {
    case EncryptionError::EncryptFailed: return "failed to encrypt using ORX enc";
    case EncryptionError::DecryptFailed: return "failed to decrypt using ORX enc";
    }
    return "unknown error";
}

const EncryptionErrorCategory& EncryptionErrorCategory::Get()
{
    static const EncryptionErrorCategory category;
    return category;
}

// Boost finds these overloads by argument-dependent lookup, so they must stay in the enums'
// namespace.
boost::system::error_code make_error_code(LibError e)
{
    return {static_cast<int>(e), LibErrorCategory::Get()};
}

boost::system::error_code make_error_code(DeviceError e)
{
    return {static_cast<int>(e), DeviceErrorCategory::Get()};
}

boost::system::error_code make_error_code(EncryptionError e)
{
    return {static_cast<int>(e), EncryptionErrorCategory::Get()};
}

} // namespace qel
