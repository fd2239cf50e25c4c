#pragma once

#include <cstdint>
#include <string_view>

namespace qel::legacy::detail {

// The default key of every record; boards written with another key cannot
// be read. A deployment that keys its boards differently sets
// QEL_RECORD_KEY (36 lower-case letters and digits) instead of rebuilding.
inline constexpr std::string_view DefaultRecordKey = "1kb81bk8sfe7qvo611h8x4fh0vmgzelzpfmm";

// The key in force: the QEL_RECORD_KEY setting when it is well formed,
// otherwise the default.
std::string_view RecordKey();

// The block cipher of the device records: the published 64-bit cipher with
// the key packed, the blocks read and the S-boxes indexed least significant
// byte first. The tables are wiped when the object goes.
class RecordBlowfish {
public:
    explicit RecordBlowfish(std::string_view key);
    ~RecordBlowfish();
    RecordBlowfish(const RecordBlowfish&) = delete;
    RecordBlowfish& operator=(const RecordBlowfish&) = delete;

    void EncipherBlock(std::uint8_t* block8) const;
    void DecipherBlock(std::uint8_t* block8) const;

private:
    std::uint32_t F(std::uint32_t x) const;
    void Encipher(std::uint32_t& left, std::uint32_t& right) const;
    void Decipher(std::uint32_t& left, std::uint32_t& right) const;

    std::uint32_t p_[18];
    std::uint32_t s_[4][256];
};

} // namespace qel::legacy::detail
