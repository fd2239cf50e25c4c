/*
 * Lets three enums of library failures travel as boost::system::error_code. Assigning an
 * enumerator to an error_code relies on its is_error_code_enum specialisation, which enables the
 * conversion; that in turn calls the matching make_error_code, found through the enum's namespace.
 * Each category supplies the name and message text for its own values.
 */
#pragma once

#include <type_traits>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

#include "qel/Export.h"

namespace qel {

// Numbering starts at 1, here and in the enums below, because an error_code of value 0 tests as
// success.
enum class LibError : int {
    NotInitialized = 1,
};

enum class DeviceError : int {
    Busy = 1,
    AlreadyInUse = 2,
};

enum class EncryptionError : int {
    EncryptFailed = 1,
    DecryptFailed = 2,
};

class QEL_API LibErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    static const LibErrorCategory& Get();
};

class QEL_API DeviceErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    static const DeviceErrorCategory& Get();
};

class QEL_API EncryptionErrorCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    static const EncryptionErrorCategory& Get();
};

QEL_API boost::system::error_code make_error_code(LibError e);
QEL_API boost::system::error_code make_error_code(DeviceError e);
QEL_API boost::system::error_code make_error_code(EncryptionError e);

} // namespace qel

// Has to be visible before the first implicit conversion of the enum.
template <>
struct boost::system::is_error_code_enum<qel::LibError> : std::true_type {};
template <>
struct boost::system::is_error_code_enum<qel::DeviceError> : std::true_type {};
template <>
struct boost::system::is_error_code_enum<qel::EncryptionError> : std::true_type {};
