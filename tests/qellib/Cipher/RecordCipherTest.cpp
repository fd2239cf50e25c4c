/*
 * Checks the record cipher, which turns a text of 1 to 127 bytes into an enciphered record of 128
 * bytes and back. Most tests go through Encrypt and Decrypt; Encipher and Decipher apply the bare
 * block cipher, so that a test can look at the fill of a real record or build a malformed one.
 * Encrypt and Decrypt return an error code that is true on failure, so success is written as
 * ASSERT_FALSE. The key can come from the environment, and the test that sets it there removes it
 * again.
 */
#include <string>

#include <gtest/gtest.h>

#include "qel/RecordCipher.h"

// The block cipher is internal to the library; it is compiled in here so
// that tests can look inside records and craft their own.
#include "../../../qellib/src/BlowfishTables.cpp"
#include "../../../qellib/src/RecordCipherBlowfish.cpp"

namespace {

using qel::EncryptionError;
using qel::legacy::Decrypt;
using qel::legacy::Encrypt;

// Works on a copy, block by block with no chaining, so equal blocks give equal results and a block
// can be enciphered apart and appended to a record.
std::string Encipher(std::string plain)
{
    const qel::legacy::detail::RecordBlowfish cipher(qel::legacy::detail::DefaultRecordKey);
    // Adding 8 to the index avoids the wrap-around of size() - 8 on short input. A tail under 8
    // bytes stays as it is: of 12 bytes only the first 8 are enciphered.
    for (std::size_t i = 0; i + 8 <= plain.size(); i += 8)
        cipher.EncipherBlock(reinterpret_cast<std::uint8_t*>(plain.data()) + i);
    return plain;
}

// Uses the default key, so it reads what Encrypt wrote only while QEL_RECORD_KEY is not set.
std::string Decipher(std::string record)
{
    const qel::legacy::detail::RecordBlowfish cipher(qel::legacy::detail::DefaultRecordKey);
    for (std::size_t i = 0; i + 8 <= record.size(); i += 8)
        cipher.DecipherBlock(reinterpret_cast<std::uint8_t*>(record.data()) + i);
    return record;
}

// An identity record text of the given length: "M,..." ending in a digit.
std::string IdentityText(std::size_t length)
{
    std::string text = "M";
    const std::string body = ",Scanner,QEL,SN";
    // Stops one short to leave room for the digit. Length 5 gives "M", then "Sca" from positions 1
    // to 3 of the body, then "5". With a capital in front and a digit behind, neither edge looks
    // like a lower-case fill byte.
    while (text.size() + 1 < length)
        text.push_back(body[text.size() % body.size()]);
    if (length > 1)
        text.push_back(static_cast<char>('0' + length % 10));
    return text;
}

TEST(RecordCipher, RoundTripsEveryLengthWhateverFillsAreDrawn)
{
    for (std::size_t length = 1; length <= 127; ++length) {
        const std::string text = IdentityText(length);
        // The fill is drawn at random, so one pass per length could miss a layout that fails.
        for (int draw = 0; draw < 8; ++draw) {
            std::string record;
            ASSERT_FALSE(Encrypt(text, record)) << length;
            ASSERT_EQ(record.size(), 128u);
            std::string back;
            ASSERT_FALSE(Decrypt(record, back)) << length;
            ASSERT_EQ(back, text);
        }
    }
}

TEST(RecordCipher, RecordLayouts)
{
    std::string record;
    const std::string longest = IdentityText(127);
    ASSERT_FALSE(Encrypt(longest, record));
    // 127 bytes leave room for a single fill byte, which goes in front.
    EXPECT_EQ(Decipher(record), "b" + longest);

    const std::string blockLimit = IdentityText(119);
    ASSERT_FALSE(Encrypt(blockLimit, record));
    // Of the 9 spare bytes 8 form a whole block in front and one goes behind. In a full block of
    // equal letters the letter counts blocks, so eight times 'b' is one block.
    EXPECT_EQ(Decipher(record), std::string(8, 'b') + blockLimit + "b");

    // 120 bytes: n fill bytes of 'a'+n in front, m of 'a'+m behind.
    const std::string byteLayout = IdentityText(120);
    ASSERT_FALSE(Encrypt(byteLayout, record));
    const std::string plain = Decipher(record);
    // The fill letter carries its own count: a 'd' in front means 3 bytes there, which leaves 5
    // times 'f' behind.
    const int n = plain[0] - 'a';
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 7);
    EXPECT_EQ(plain.substr(0, n), std::string(n, plain[0]));
    EXPECT_EQ(plain.substr(n, 120), byteLayout);
    const int m = 8 - n;
    EXPECT_EQ(plain.substr(128 - m), std::string(m, static_cast<char>('a' + m)));
}

TEST(RecordCipher, TooLongTextFailsAndLeavesTheOutputAlone)
{
    std::string record = "unchanged";
    // One byte more than the longest text that fits.
    const auto ec = Encrypt(std::string(128, 'X'), record);
    EXPECT_EQ(ec, EncryptionError::EncryptFailed);
    EXPECT_EQ(ec.message(), "failed to encrypt using ORX enc");
    EXPECT_EQ(record, "unchanged");
}

TEST(RecordCipher, FillsAreDrawnAnew)
{
    std::string first, second;
    bool differed = false;
    // Two draws may come out equal by chance, so up to ten pairs are tried and one difference is
    // enough.
    for (int i = 0; i < 10 && !differed; ++i) {
        ASSERT_FALSE(Encrypt("M,1", first));
        ASSERT_FALSE(Encrypt("M,1", second));
        differed = first != second;
    }
    EXPECT_TRUE(differed);
}

TEST(RecordCipher, RecordSizes)
{
    std::string record;
    ASSERT_FALSE(Encrypt("M,Scanner,QEL,42", record));
    std::string plain = "unchanged";
    // 100 bytes are not a whole number of 8-byte blocks; the 64 below are, but fall short of a
    // record. Both are refused.
    EXPECT_EQ(Decrypt(record.substr(0, 100), plain), EncryptionError::DecryptFailed);
    EXPECT_EQ(Decrypt(record.substr(0, 64), plain), EncryptionError::DecryptFailed);
    EXPECT_EQ(plain, "unchanged");
    // A longer record is deciphered whole and read up to byte 128.
    EXPECT_FALSE(Decrypt(record + Encipher("garbage!"), plain));
    EXPECT_EQ(plain, "M,Scanner,QEL,42");
}

TEST(RecordCipher, CraftedFillsNeverReachOutsideTheRecord)
{
    struct Case {
        const char* what;
        std::string plain;
    };
    // Front and back together must not exceed 128 bytes, or the unsigned subtraction wraps. The
    // middle consists of '0', which is no fill letter.
    const auto filled = [](std::string front, std::string back) {
        std::string middle(128 - front.size() - back.size(), '0');
        return front + middle + back;
    };
    // The counts are chosen to point outside the record or to leave no text: 17 blocks are 136
    // bytes, 8 too many, 30 blocks are 240, and 16 blocks are exactly the 128 of the record.
    const Case cases[] = {
        {"front fill of 8 x 17 bytes", filled(std::string(24, 'a' + 17), "")},
        {"front fill of 8 x 30 bytes", filled(std::string(31, 'a' + 30), "")},
        {"back fill of 8 x 17 bytes", filled("", std::string(24, 'a' + 17))},
        {"back fill of 8 x 30 bytes", filled("", std::string(31, 'a' + 30))},
        {"the whole record one fill", std::string(128, 'a' + 16)},
        {"text pad running past the start", filled("", "\x7e")},
        {"fills that overlap", filled(std::string(64, 'a' + 8), std::string(64, 'a' + 8))},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.plain.size(), 128u) << c.what;
        std::string plain = "unchanged";
        // Enciphering the crafted text gives a record of valid size, so only the checks on the
        // fill can refuse it.
        EXPECT_EQ(Decrypt(Encipher(c.plain), plain), EncryptionError::DecryptFailed) << c.what;
        EXPECT_EQ(plain, "unchanged") << c.what;
    }
    // An enciphered empty text strips to a negative length: refused.
    std::string record, plain;
    ASSERT_FALSE(Encrypt("", record));
    EXPECT_EQ(Decrypt(record, plain), EncryptionError::DecryptFailed);
}

TEST(RecordCipher, ChangedBlockFailsOrReadsDifferently)
{
    const std::string text = IdentityText(40);
    std::string record;
    ASSERT_FALSE(Encrypt(text, record));
    for (int block = 0; block < 16; ++block) {
        std::string changed = record;
        // Flips four bits in the fourth byte of one block. Without chaining, the other 15 blocks
        // decipher as before.
        changed[block * 8 + 3] ^= 0x5A;
        std::string plain;
        // Success is allowed here because a record need not reveal that it was changed; what must
        // not happen is that the original text comes back.
        if (!Decrypt(changed, plain)) {
            EXPECT_NE(plain, text) << "block " << block;
        }
    }
}

} // namespace

namespace {

// The key is a setting whose default is the built-in value: a board keyed
// differently is read by setting QEL_RECORD_KEY, and a malformed setting
// falls back to the default rather than locking every board out.
TEST(RecordCipherKey, SettingReplacesTheDefaultKey)
{
    // Made before the variable is set, so with the default key unless the environment already
    // names another.
    std::string record;
    ASSERT_FALSE(Encrypt("M1,Scanner,QEL,SN42", record));

    ::setenv("QEL_RECORD_KEY", "0123456789abcdefghijklmnopqrstuvwxyz", 1);
    std::string plain;
    const auto withOtherKey = Decrypt(record, plain);
    // A wrong key may give an error or a different text, and either will do.
    EXPECT_TRUE(withOtherKey || plain != "M1,Scanner,QEL,SN42");

    std::string other;
    ASSERT_FALSE(Encrypt("M1,Scanner,QEL,SN42", other));
    // Both directions must follow the setting, or this round trip would fail.
    ASSERT_FALSE(Decrypt(other, plain));
    EXPECT_EQ(plain, "M1,Scanner,QEL,SN42");

    ::setenv("QEL_RECORD_KEY", "Not A Key", 1);
    // The record from the start reads again, which shows that the malformed value selects the
    // default key and that the setting is looked up anew after it changes.
    ASSERT_FALSE(Decrypt(record, plain));
    EXPECT_EQ(plain, "M1,Scanner,QEL,SN42");
    ::unsetenv("QEL_RECORD_KEY");
}

} // namespace
