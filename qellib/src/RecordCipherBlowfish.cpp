/*
 * A 64-bit block cipher of 16 rounds, keyed once in the constructor. The tables start from fixed
 * values, take in the key and are then replaced by the cipher's own output; after that Encipher
 * and Decipher only read them, so blocks can go through in any order. EncipherBlock and
 * DecipherBlock turn eight bytes into two little-endian words and back, in place.
 */
#include "RecordCipherBlowfish.h"

#include <cstring>
#include <utility>

#include <strings.h>

#include "BlowfishTables.h"

namespace qel::legacy::detail {
namespace {

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void StoreLittleEndian(std::uint32_t value, std::uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

RecordBlowfish::RecordBlowfish(std::string_view key)
{
    std::memcpy(p_, InitialP, sizeof p_);
    std::memcpy(s_, InitialS, sizeof s_);
    // The key must not be empty, because of the remainder. It repeats over the 72 bytes of p_, so
    // a 36-byte key starts again at i = 9. The cast to uint8_t stops a byte from 0x80 up from
    // spreading its sign over the word.
    const auto keyByte = [&](std::size_t j) { return std::uint32_t(static_cast<std::uint8_t>(key[j % key.size()])); };
    for (std::size_t i = 0; i < 18; ++i)
        p_[i] ^= keyByte(4 * i) | keyByte(4 * i + 1) << 8 | keyByte(4 * i + 2) << 16 | keyByte(4 * i + 3) << 24;
    // Each output is the next input and goes into the tables before the next call reads them, so
    // the order of these loops decides the result.
    std::uint32_t left = 0, right = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        Encipher(left, right);
        p_[2 * i] = left;
        p_[2 * i + 1] = right;
    }
    for (auto& box : s_) {
        for (std::size_t j = 0; j < 128; ++j) {
            Encipher(left, right);
            box[2 * j] = left;
            box[2 * j + 1] = right;
        }
    }
}

RecordBlowfish::~RecordBlowfish()
{
    explicit_bzero(p_, sizeof p_);
    explicit_bzero(s_, sizeof s_);
}

std::uint32_t RecordBlowfish::F(std::uint32_t x) const
{
    return ((s_[0][x & 0xFF] + s_[1][(x >> 8) & 0xFF]) ^ s_[2][(x >> 16) & 0xFF]) + s_[3][x >> 24];
}

void RecordBlowfish::Encipher(std::uint32_t& left, std::uint32_t& right) const
{
    for (int i = 0; i < 16; ++i) {
        left ^= p_[i];
        right ^= F(left);
        std::swap(left, right);
    }
    // Takes back the swap of the last round, so that Decipher can run the same steps with p_ from
    // 17 down to 0.
    std::swap(left, right);
    right ^= p_[16];
    left ^= p_[17];
}

void RecordBlowfish::Decipher(std::uint32_t& left, std::uint32_t& right) const
{
    for (int i = 17; i > 1; --i) {
        left ^= p_[i];
        right ^= F(left);
        std::swap(left, right);
    }
    std::swap(left, right);
    right ^= p_[1];
    left ^= p_[0];
}

void RecordBlowfish::EncipherBlock(std::uint8_t* block8) const
{
    std::uint32_t left = LoadLittleEndian(block8), right = LoadLittleEndian(block8 + 4);
    Encipher(left, right);
    StoreLittleEndian(left, block8);
    StoreLittleEndian(right, block8 + 4);
}

void RecordBlowfish::DecipherBlock(std::uint8_t* block8) const
{
    std::uint32_t left = LoadLittleEndian(block8), right = LoadLittleEndian(block8 + 4);
    Decipher(left, right);
    StoreLittleEndian(left, block8);
    StoreLittleEndian(right, block8 + 4);
}

} // namespace qel::legacy::detail
