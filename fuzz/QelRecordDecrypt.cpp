// LIBS: qel
// Decrypt must never read outside a record, whatever its deciphered content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qel/RecordCipher.h"

// The block cipher is internal to the library: compiled in here so that the
// fuzzer can steer the deciphered bytes, where the fill rules are checked.
#include "../qellib/src/BlowfishTables.cpp"
#include "../qellib/src/RecordCipherBlowfish.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string plain;
    // As a record straight from a board.
    qel::legacy::Decrypt(std::string_view(reinterpret_cast<const char*>(data), size), plain);

    // As the deciphered content of a record.
    std::string content(reinterpret_cast<const char*>(data), size);
    content.resize(content.size() < 128 ? 128 : (content.size() + 7) / 8 * 8, 'a');
    const qel::legacy::detail::RecordBlowfish cipher(qel::legacy::detail::DefaultRecordKey);
    for (std::size_t i = 0; i < content.size(); i += 8)
        cipher.EncipherBlock(reinterpret_cast<std::uint8_t*>(content.data()) + i);
    qel::legacy::Decrypt(content, plain);
    return 0;
}
