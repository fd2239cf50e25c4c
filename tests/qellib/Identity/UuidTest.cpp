/*
 * Covers the identifier type from parsing and printing to its generated forms, and then the device
 * identity built on it. Expected texts are fixed values, so any change in byte order or hashing
 * shows at once. Such a change would also alter the identity of each described device, which is
 * derived from these functions.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qel/Device.h"
#include "qel/UUID.h"

namespace {

using namespace qel::literals;
using qel::UUID;

TEST(Uuid, NilValue)
{
    UUID nil;
    EXPECT_FALSE(nil);
    EXPECT_EQ(nil.to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(UUID::size(), 16u);
}

TEST(Uuid, TextRoundTripAcceptsEitherCaseAndPrintsLower)
{
    auto parsed = UUID::from_uuid_str("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed);
    EXPECT_EQ(parsed->to_string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    // Bytes are stored in the order of the text: the first pair of digits is byte 0, the last pair
    // byte 15.
    EXPECT_EQ(parsed->data()[0], 0x6b);
    EXPECT_EQ(parsed->data()[15], 0xc8);
    const unsigned char bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(UUID::from_bytes(bytes).to_string(), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

// Parsing takes exactly 36 characters with hyphens at positions 8, 13, 18 and 23, and nothing
// around them. A refusal is an empty result, not a nil value.
TEST(Uuid, ParsingRejectsEveryOtherForm)
{
    const char* rejected[] = {
        "6ba7b8109dad11d180b400c04fd430c8",       // no hyphens
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", // braces
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8 ",  // trailing space
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", // trailing newline
        " 6ba7b810-9dad-11d1-80b4-00c04fd430c8",  // leading space
        "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 35 characters
        "6ba7b81-09dad-11d1-80b4-00c04fd430c8",   // hyphen one place early
        "6ba7b810-9dad1-1d1-80b4-00c04fd430c8",   // hyphen one place late
        "6ba7b810-9dad-11d1-80b4-00c04fd430cg",   // not a digit
        "6ba7b810 9dad 11d1 80b4 00c04fd430c8",   // wrong separator
        "",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(UUID::from_uuid_str(text)) << '"' << text << '"';
}

// A literal has no way to return a failure, so a bad one gives the nil value and a line in the
// log.
TEST(Uuid, MalformedLiteralIsNilWithOneLogLine)
{
    testing::internal::CaptureStdout();
    UUID bad = "not-a-uuid"_uuid;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UUID literal is malformed\n");
    EXPECT_FALSE(bad);
    EXPECT_EQ("6ba7b810-9dad-11d1-80b4-00c04fd430c8"_uuid, *UUID::from_uuid_str("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
}

// The name-based results carry their version, as the 5 in "568b" shows. The digest form keeps the
// raw MD5 bytes: "b204" in the third group has no version digit stamped in.
TEST(Uuid, NameBasedAndDigestValuesMatchTheStandards)
{
    const UUID dns = "6ba7b810-9dad-11d1-80b4-00c04fd430c8"_uuid;
    EXPECT_EQ(UUID::v5(dns, "www.example.com").to_string(), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(UUID::v5(dns, "python.org").to_string(), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    // A null pointer is accepted together with length 0 and gives the digest of empty input.
    EXPECT_EQ(UUID::md5(nullptr, 0).to_string(), "d41d8cd9-8f00-b204-e980-0998ecf8427e");
    EXPECT_EQ(UUID::md5("abc", 3).to_string(), "90015098-3cd2-4fb0-d696-3f7d28e17f72");
}

TEST(Uuid, RandomValuesCarryVersionAndVariant)
{
    std::set<UUID> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = UUID::v4().to_string();
        // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, so it holds the version.
        // Index 19 starts the fourth group, whose top two bits are 1 and 0, leaving 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(*UUID::from_uuid_str(text));
    }
    // With 122 random bits per value, a repeat within 200 draws points to a broken generator, not
    // to chance.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(DeviceDescription, IdentityDependsOnManufacturerAndSerialOnly)
{
    const UUID deviceNamespace = "6942039d-1c08-4f7c-ae9b-f0b4f28d4b3c"_uuid;
    qel::DeviceDescription empty;
    // The identity is hashed in two steps: the result of the first serves as namespace for the
    // second. Empty fields are hashed like others, so even an empty description gets a valid
    // identity.
    EXPECT_EQ(empty.GenerateUUID(), UUID::v5(UUID::v5(deviceNamespace, ""), ""));
    EXPECT_EQ(empty.GenerateUUID().to_string()[14], '5');

    qel::DeviceDescription board;
    board.model = "Scanner board";
    board.serial = "SB-00042";
    board.manufacturer = "QEL";
    board.extra = "fw 2.1";
    const UUID id = board.GenerateUUID();
    qel::DeviceDescription other = board;
    // Model and extra text may change without giving the board a new identity; a different serial
    // or manufacturer must give one.
    other.model = "something else";
    other.extra.clear();
    EXPECT_EQ(other.GenerateUUID(), id);
    other.serial = "SB-00043";
    EXPECT_NE(other.GenerateUUID(), id);
    other = board;
    other.manufacturer = "QEM";
    EXPECT_NE(other.GenerateUUID(), id);

    qel::DeviceDescription moved = std::move(board);
    EXPECT_EQ(moved.GenerateUUID(), id);
    // A moved-from standard string may hold anything, so empty fields here mean that the move
    // clears its source on purpose.
    EXPECT_TRUE(board.model.empty() && board.serial.empty() && board.manufacturer.empty() && board.extra.empty());
}

TEST(DeviceErrors, CategoryAndMessages)
{
    boost::system::error_code ec = qel::make_error_code(qel::DeviceError::AlreadyInUse);
    EXPECT_EQ(ec.message(), "device is already in use");
    EXPECT_STREQ(ec.category().name(), "device");
}

} // namespace
