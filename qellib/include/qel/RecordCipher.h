#pragma once

#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "qel/Errors.h"
#include "qel/Export.h"

// The cipher of the identity records that some scanner boards keep in their
// memory: a text of at most 127 bytes, surrounded by fill bytes of random
// length, enciphered into 128 bytes.
namespace qel::legacy {

// On success `record` holds exactly 128 bytes; a text longer than 127 bytes
// fails with EncryptionError::EncryptFailed. `record` is untouched on failure.
QEL_API boost::system::error_code Encrypt(std::string_view plain, std::string& record);

// Reads the first 128 bytes of a record whose length is a multiple of 8 and
// at least 128. A record whose fills do not match (including any that would
// reach outside the 128 bytes) fails with EncryptionError::DecryptFailed.
// `plain` is untouched on failure.
QEL_API boost::system::error_code Decrypt(std::string_view record, std::string& plain);

} // namespace qel::legacy
