/*
 * Checks how an object is written as a tag and a body, and how reading turns that back into a
 * registered class, a placeholder or nothing. Static registrars file the prototypes in the order
 * they are declared, and that order decides which class keeps a tag claimed twice. Tagged and
 * Envelope put streams together by hand, while Write and Read go through the object serializer, so
 * the two can be compared. Square records the version it was read with, which lets a test follow
 * that number through the layers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/Serialization.h"

namespace qel {
namespace {

// Two small families, each with a registered member and a placeholder.
class Shape : public ISerializable
{
public:
    using ISerializable::DeserializeBinary;
    // UnknownShape does not override this, so a placeholder answers 0 where a Square answers 4.
    virtual int Corners() const { return 0; }
};

class Square final : public Shape
{
public:
    // Impostor returns this same constant, which is what makes the two classes collide in the
    // registry.
    static constexpr std::string_view Tag = "TestSquare";
    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<Square>(*this); }
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override
    {
        std::string out;
        SerializeValue(out, side);
        SerializeString(out, name, 100);
        return out;
    }
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override
    {
        // Fields are read in the order SerializeBinary wrote them. Nothing here checks that the
        // view is used up, so extra bytes at the end of a body stay unread.
        side = view.Read<std::int32_t>();
        name = ViewDeserializeString(view);
        readVersion = info.version;
    }
    int Corners() const override { return 4; }

    std::int32_t side = 1;
    std::string name = "unit";
    // Not part of the written bytes, so it never disturbs a byte comparison. -1 means the object
    // was not read from a stream.
    std::int32_t readVersion = -1;
};

// Passing Shape as the base makes the placeholder itself a Shape, so it can be returned wherever a
// Shape is asked for.
class UnknownShape final : public UnknownPlaceholder<Shape, UnknownShape>
{
public:
    static constexpr std::string_view Tag = "UnknownTestShape";
};

// No placeholder class belongs to this family, so an unknown tag read as a Colour gives nothing.
class Colour : public ISerializable
{
};

// Adds no fields; it serves as a registered class that is not a Shape.
class Red final : public Colour
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<Red>(*this); }
    std::string_view TypeTag() const override { return "TestRed"; }
};

// Claims the tag of Square; must never replace it.
class Impostor final : public Colour
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<Impostor>(*this); }
    std::string_view TypeTag() const override { return Square::Tag; }
};

static const TypeRegistrar<Square> registerSquare;
static const TypeRegistrar<UnknownShape> registerUnknownShape;
static const TypeRegistrar<Red> registerRed;
// Has to stay below registerSquare: the first registration of a tag is kept, so the other order
// would put Impostor under "TestSquare".
static const TypeRegistrar<Impostor> registerImpostor;

std::string Tagged(std::string_view tag, std::string_view body)
{
    std::string out;
    SerializeBytes(out, tag);
    SerializeBytes(out, body);
    return out;
}

// Gives the body of a placeholder: the original tag and body, then the version they were first
// read under. Wrapped by Tagged with a placeholder's own tag, it becomes a complete object.
std::string Envelope(std::string_view tag, std::string_view body, std::int32_t version)
{
    std::string out;
    SerializeBytes(out, tag);
    SerializeBytes(out, body);
    SerializeValue(out, version);
    return out;
}

std::string Write(const ISerializable* object)
{
    std::string out;
    SerializeObject(out, object);
    return out;
}

std::unique_ptr<ISerializable> Read(const std::string& bytes, std::int32_t version = ProjectFormatVersion)
{
    ByteView view(bytes);
    auto object = DeserializeObject(view, SerializeInfo(version));
    // The whole input must be consumed even when the tag is empty or unknown, or the next object
    // in a stream would be read from the wrong place.
    EXPECT_TRUE(view.Empty());
    return object;
}

TEST(TaggedObject, NullIsEightZeroBytesAndReadsAsNothing)
{
    std::string bytes = Write(nullptr);
    EXPECT_EQ(bytes, std::string(8, '\0'));
    EXPECT_EQ(Read(bytes), nullptr);
    // An empty tag means no object whatever the body holds.
    EXPECT_EQ(Read(Tagged("", "ignored")), nullptr);
}

TEST(TaggedObject, RegisteredClassRoundTrips)
{
    Square square;
    square.side = 7;
    square.name = "seven";
    std::string bytes = Write(&square);
    EXPECT_EQ(bytes, Tagged("TestSquare", square.SerializeBinary()));
    auto back = Read(bytes, 21);
    auto* read = dynamic_cast<Square*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->side, 7);
    EXPECT_EQ(read->name, "seven");
    EXPECT_EQ(read->readVersion, 21);
    EXPECT_EQ(Write(read), bytes);
}

TEST(TaggedObject, BodyBytesTheClassDoesNotReadAreIgnored)
{
    std::string body = Square().SerializeBinary() + "future fields";
    auto back = Read(Tagged("TestSquare", body));
    ASSERT_NE(dynamic_cast<Square*>(back.get()), nullptr);
}

TEST(TaggedObject, UnknownTagSurvivesUnchanged)
{
    // The body contains a zero byte, so its length is given explicitly; it must come through as
    // raw bytes and not as text.
    std::string original = Tagged("FromTheFuture", std::string("\x01\x00\x02", 3));
    auto first = Read(original, 17);
    auto* unknown = dynamic_cast<UnknownSerializable*>(first.get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetTag(), "FromTheFuture");
    EXPECT_EQ(unknown->GetBody(), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(unknown->GetVersion(), 17);

    std::string saved = Write(unknown);
    // Saving adds one layer: the generic placeholder's tag outside, and inside it the unknown tag,
    // its body and version 17.
    EXPECT_EQ(saved, Tagged("UnknownSerializable", Envelope("FromTheFuture", std::string("\x01\x00\x02", 3), 17)));

    // Read under a newer version, the stored version is the one kept.
    auto second = Read(saved, 28);
    auto* again = dynamic_cast<UnknownSerializable*>(second.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTag(), "FromTheFuture");
    EXPECT_EQ(again->GetBody(), unknown->GetBody());
    EXPECT_EQ(again->GetVersion(), 17);
    // A second save gives the same bytes, so repeated loading and saving does not pile up layers.
    EXPECT_EQ(Write(again), saved);
    // The temporary clone lives until the end of the full expression, so the raw pointer stays
    // valid while Write uses it.
    EXPECT_EQ(Write(again->Clone().get()), saved);
}

TEST(TaggedObject, EnvelopeOfANowKnownTagUnwrapsLevelByLevel)
{
    Square square;
    square.side = 12;
    // The stored versions 9 and 5 both differ from the 28 used for reading, so the last check in
    // the loop shows that neither of them reaches Square.
    std::string inner = Tagged("UnknownSerializable", Envelope("TestSquare", square.SerializeBinary(), 9));
    std::string nested = Tagged("UnknownSerializable",
                                Envelope("UnknownSerializable", Envelope("TestSquare", square.SerializeBinary(), 9), 5));
    for (const std::string& bytes : {inner, nested}) {
        auto back = Read(bytes, 28);
        auto* read = dynamic_cast<Square*>(back.get());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->side, 12);
        // The real class reads with the version of the project being read.
        EXPECT_EQ(read->readVersion, 28);
    }
}

TEST(TaggedObject, DoubleEnvelopeOfAnUnknownTagKeepsTheInnermost)
{
    // Both layers come off. "Later" is not registered, so what remains is the innermost tag and
    // body with version 11, not the outer 12.
    std::string bytes = Tagged("UnknownSerializable",
                               Envelope("UnknownSerializable", Envelope("Later", "abc", 11), 12));
    auto back = Read(bytes);
    auto* unknown = dynamic_cast<UnknownSerializable*>(back.get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetTag(), "Later");
    EXPECT_EQ(unknown->GetBody(), "abc");
    EXPECT_EQ(unknown->GetVersion(), 11);
}

TEST(DeserializeObjectAs, GivesTheFamilyPlaceholderOrNothing)
{
    const SerializeInfo info(20);
    {
        // No class is registered for this tag and no version is stored with it, so the placeholder
        // takes version 20 from the info passed in.
        std::string bytes = Tagged("NoSuchShape", "xyz");
        ByteView view(bytes);
        auto shape = DeserializeObjectAs<Shape, UnknownShape>(view, info);
        auto* placeholder = dynamic_cast<UnknownShape*>(shape.get());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->GetTag(), "NoSuchShape");
        EXPECT_EQ(placeholder->GetBody(), "xyz");
        EXPECT_EQ(placeholder->GetVersion(), 20);
        EXPECT_EQ(placeholder->Corners(), 0);

        // Saved, it carries its own tag and reads back as a placeholder
        // again without the stored tag being looked up.
        std::string saved = Write(placeholder);
        EXPECT_EQ(saved, Tagged("UnknownTestShape", Envelope("NoSuchShape", "xyz", 20)));
        ByteView again(saved);
        auto reread = DeserializeObjectAs<Shape, UnknownShape>(again, info);
        ASSERT_NE(dynamic_cast<UnknownShape*>(reread.get()), nullptr);
        EXPECT_EQ(Write(reread.get()), saved);
    }
    {
        std::string bytes = Write(std::make_unique<Red>().get());
        ByteView view(bytes);
        // Red is registered but is no Shape, so the result is null and not a placeholder, yet its
        // bytes are still consumed. The extra parentheses keep the comma between the template
        // arguments from splitting the macro's arguments.
        EXPECT_EQ((DeserializeObjectAs<Shape, UnknownShape>(view, info)), nullptr);
        EXPECT_TRUE(view.Empty());
    }
    {
        // A family without a placeholder drops what it cannot read.
        std::string bytes = Tagged("NoSuchColour", "");
        ByteView view(bytes);
        EXPECT_EQ(DeserializeObjectAs<Colour>(view, info), nullptr);
        EXPECT_TRUE(view.Empty());
    }
    {
        std::string bytes = Write(std::make_unique<Square>().get());
        ByteView view(bytes);
        auto shape = DeserializeObjectAs<Shape, UnknownShape>(view, info);
        // A registered member of the family comes back as itself: 4 corners, where the placeholder
        // would give 0.
        EXPECT_EQ(shape->Corners(), 4);
    }
}

TEST(TypeRegistry, FirstPrototypeOfATagStays)
{
    const ISerializable* prototype = GetTypeRegistry().Find("TestSquare");
    EXPECT_NE(dynamic_cast<const Square*>(prototype), nullptr);
    // Register returns false for a tag already taken; the pointer comparison that follows shows
    // that the earlier prototype is still the same object.
    EXPECT_FALSE(GetTypeRegistry().Register(std::make_unique<Impostor>()));
    EXPECT_EQ(GetTypeRegistry().Find("TestSquare"), prototype);
    EXPECT_TRUE(GetTypeRegistry().Contains("UnknownSerializable"));
    EXPECT_EQ(GetTypeRegistry().Find("testsquare"), nullptr); // byte for byte
}

// Cuts a stream of five objects at each possible length and expects an Error every time. The last
// object needs its final bytes, so no shorter prefix is complete.
TEST(TaggedObject, EveryTruncatedPrefixFailsCleanly)
{
    Square square;
    square.name = "a longer name";
    std::string stream;
    SerializeObject(stream, &square);
    SerializeObject(stream, nullptr);
    stream += Tagged("Unregistered", "body bytes");
    stream += Tagged("UnknownSerializable", Envelope("UnknownSerializable", Envelope("TestSquare", square.SerializeBinary(), 3), 4));
    stream += Tagged("UnknownTestShape", Envelope("Gone", "g", 2));
    // Must match the objects appended above: the Square, the null, the unregistered tag, the
    // nested envelope and the family placeholder. With a smaller number, prefixes that reach past
    // the last object read would succeed and be reported as failures.
    const int objects = 5;

    auto readAll = [&](ByteView view) {
        for (int i = 0; i < objects; ++i)
            DeserializeObject(view, SerializeInfo());
        return view.Remaining();
    };
    EXPECT_EQ(readAll(ByteView(stream)), 0u);
    for (std::size_t n = 0; n < stream.size(); ++n) {
        // Each prefix gets a heap block of its own length, so a memory checker can notice a read
        // past its end, which would go unseen inside the longer stream. Length 0 still allocates
        // one byte.
        auto buffer = std::make_unique<char[]>(n ? n : 1);
        std::copy_n(stream.data(), n, buffer.get());
        try {
            readAll(ByteView(buffer.get(), n));
            ADD_FAILURE() << "prefix of " << n << " bytes read without error";
        } catch (const Error& error) {
            ASSERT_NE(std::string(error.what()).find("Deserialization ERROR"), std::string::npos);
        }
    }
}

TEST(TaggedObject, ShortEnvelopeIsMalformed)
{
    // Tag and body present but the stored version cut off.
    std::string envelope = Envelope("Later", "abc", 11);
    envelope.resize(envelope.size() - 2);
    // Tagged measures the shortened envelope, so the outer tag and body are well formed and only
    // the version inside is incomplete.
    std::string bytes = Tagged("UnknownTestShape", envelope);
    ByteView view(bytes);
    EXPECT_THROW((DeserializeObjectAs<Shape, UnknownShape>(view, SerializeInfo())), Error);
    std::string genericBytes = Tagged("UnknownSerializable", envelope);
    ByteView generic(genericBytes);
    EXPECT_THROW(DeserializeObject(generic, SerializeInfo()), Error);
}

} // namespace
} // namespace qel
