/*
 * Turns texts of up to 127 bytes into enciphered 128-byte records and back. Encrypt surrounds the
 * text with fills of random length and enciphers the 16 blocks; Decrypt deciphers a copy and
 * strips the fills again. No length is stored: a fill repeats a letter that tells its own length,
 * so BuildRecord and StripFills must agree on the layout. Both directions look up the key on each
 * call and assign their output only on success.
 */
#include "qel/RecordCipher.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>

#include <strings.h>

#include "RecordCipherBlowfish.h"

namespace qel::legacy {
namespace {

constexpr int RecordSize = 128;
constexpr int BlockTextLimit = 120; // texts from here on use the byte layout
constexpr int MaxText = 127;

// A uniform draw from 0 to bound - 1 for the fill lengths.
int Draw(int bound)
{
    // Threads share the generator's state, hence the lock. The bound must be at least 1, so
    // callers skip the draw where it would be 0.
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

char Fill(int count)
{
    return static_cast<char>('a' + count);
}

std::string BuildRecord(std::string_view plain)
{
    const int length = static_cast<int>(plain.size());
    std::string record;
    record.reserve(RecordSize);
    if (length < BlockTextLimit) {
        // A text of 10 bytes gets pad 6 and takes a = 2 blocks. If b is drawn as 3, c is 11: 24
        // bytes of d, the text, 6 of g and 88 of l make 128. With a = 15 the one block left goes
        // in front and c is 0.
        const int pad = (8 - length % 8) % 8;
        const int a = (length + pad) / 8;
        const int b = a < 15 ? 1 + Draw(15 - a) : 1;
        const int c = 16 - a - b;
        record.append(8 * b, Fill(b));
        record.append(plain);
        record.append(pad, Fill(pad));
        record.append(8 * c, Fill(c));
    } else {
        // One fill byte at least goes in front, so a text of 127 bytes leaves none for the end.
        // For 120 bytes n is 1 to 7 and m is 8 - n.
        const int n = length == MaxText ? 1 : 1 + Draw(MaxText - length);
        const int m = RecordSize - length - n;
        record.append(n, Fill(n));
        record.append(plain);
        record.append(m, Fill(m));
    }
    return record;
}

// Strips the fills of a deciphered record. Every index is checked against
// the 128 bytes: a crafted record fails instead of reading past them.
bool StripFills(const std::uint8_t* bytes, std::string& plain)
{
    // Signed, so that bytes from 0x80 up come out negative and do not count as a fill letter.
    const auto at = [&](int i) { return static_cast<std::int8_t>(bytes[i]); };
    const auto run = [&](int from, int to, std::int8_t value) { // inclusive, any order
        if (from > to)
            std::swap(from, to);
        if (from < 0 || to >= RecordSize)
            return false;
        for (int i = from; i <= to; ++i) {
            if (at(i) != value)
                return false;
        }
        return true;
    };

    int p = 0;
    const std::int8_t d = at(0);
    // The letter gives k. If the byte after the first k matches too, the fill is taken as k blocks
    // instead of k bytes. k is at most 30, so at(p) stays inside the record, and run refuses a
    // block fill that would not.
    if (const int k = d - 0x61; k > 0) {
        if (!run(0, k - 1, d))
            return false;
        p = k;
        if (at(p) == d) {
            if (!run(k, 8 * k - 1, d))
                return false;
            p = 8 * k;
        }
    }

    int q = RecordSize - 1;
    const std::int8_t e = at(q);
    if (const int j = e - 0x61; j > 0) {
        if (!run(RecordSize - 1, RecordSize - j, e))
            return false;
        q = RecordSize - 1 - j;
        if (at(q) == e) {
            if (!run(RecordSize - 1 - j, RecordSize - 8 * j, e))
                return false;
            q = RecordSize - 1 - 8 * j;
        }
    }

    // A trailing fill of 16 blocks covers the whole record and leaves q at -1.
    if (q < 0)
        return false;
    const std::int8_t r = at(q);
    // Padding counts in bytes only. In the 10-byte example p is 24 and q has come down from 127 to
    // 39; g stands for 6, so q ends at 33 and length is 33 - 24 + 1 = 10.
    if (const int t = r - 0x61; t > 0) {
        if (!run(q, q - t + 1, r))
            return false;
        q -= t;
    }

    const int length = q - p + 1;
    if (length < 0)
        return false; // the fills overlap: nothing here was ever a record of a text
    plain.assign(reinterpret_cast<const char*>(bytes) + p, static_cast<std::size_t>(length));
    return true;
}

} // namespace

std::string_view detail::RecordKey()
{
    const char* setting = std::getenv("QEL_RECORD_KEY");
    if (setting == nullptr)
        return DefaultRecordKey;
    const std::string_view key(setting);
    const bool wellFormed = key.size() == DefaultRecordKey.size()
        && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
    return wellFormed ? key : DefaultRecordKey;
}

boost::system::error_code Encrypt(std::string_view plain, std::string& record)
{
    if (plain.size() > MaxText)
        return EncryptionError::EncryptFailed;
    std::string built = BuildRecord(plain);
    const detail::RecordBlowfish cipher(detail::RecordKey());
    for (int block = 0; block < RecordSize; block += 8)
        cipher.EncipherBlock(reinterpret_cast<std::uint8_t*>(built.data()) + block);
    record = std::move(built);
    return {};
}

boost::system::error_code Decrypt(std::string_view record, std::string& plain)
{
    if (record.size() % 8 != 0 || record.size() < RecordSize)
        return EncryptionError::DecryptFailed;
    std::string copy(record);
    const detail::RecordBlowfish cipher(detail::RecordKey());
    auto* bytes = reinterpret_cast<std::uint8_t*>(copy.data());
    for (std::size_t block = 0; block < copy.size(); block += 8)
        cipher.DecipherBlock(bytes + block);
    std::string text;
    const bool ok = StripFills(bytes, text);
    // Wiped before the result is looked at, so the deciphered copy is cleared on failure too.
    explicit_bzero(copy.data(), copy.size());
    if (!ok)
        return EncryptionError::DecryptFailed;
    plain = std::move(text);
    return {};
}

} // namespace qel::legacy
