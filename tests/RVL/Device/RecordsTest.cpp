/*
 * Tests the binary form of analyzer and scanner records: the exact byte layout, the refusal of
 * short input, and the placeholders that keep records of unregistered types. An object is written
 * as its tag followed by its body. On reading, the tag selects a prototype from the type registry
 * or, failing that, the placeholder of the expected family. Reads advance a ByteView, so what
 * remains in it shows how much a record consumed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/AnalyzerParameters.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"
#include "RVL/Device/UnknownAnalyzerParameters.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Device/UnknownScannerState.h"

namespace qel {
namespace {

// Builds a tagged record by hand, to compare with what SerializeObject writes or to feed the
// reader tags that no class has.
std::string Tagged(std::string_view tag, std::string_view body)
{
    std::string out;
    SerializeBytes(out, tag);
    SerializeBytes(out, body);
    return out;
}

// Copies the bytes out because the fields are packed: the double at offset 17 is not aligned, so
// it must not be read through a cast pointer. The caller keeps offset plus size within the string.
template <class T>
T At(const std::string& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST(AnalyzerParameters, BodyIs27PackedBytes)
{
    AnalyzerParameters parameters;
    parameters.start = 1.25e6;
    parameters.stop = 2.5e9;
    parameters.reservedFlag1 = 7;
    parameters.rbw = 3000.0;
    parameters.reservedMode = 300; // only the low byte is stored
    parameters.reservedFlag2 = 9;
    std::string body = parameters.SerializeBinary();
    // Two doubles, a byte, a double and two bytes: 8 + 8 + 1 + 8 + 1 + 1 = 27, with no padding.
    ASSERT_EQ(body.size(), 27u);
    EXPECT_EQ(At<double>(body, 0), 1.25e6);
    EXPECT_EQ(At<double>(body, 8), 2.5e9);
    EXPECT_EQ(At<std::uint8_t>(body, 16), 7);
    EXPECT_EQ(At<double>(body, 17), 3000.0);
    EXPECT_EQ(At<std::uint8_t>(body, 25), 300 & 0xFF);
    EXPECT_EQ(At<std::uint8_t>(body, 26), 9);

    AnalyzerParameters back;
    std::string longer = body + "derived fields";
    ByteView view(longer);
    back.DeserializeBinary(view, SerializeInfo());
    // The base reader takes its 27 bytes and leaves the 14 of "derived fields" for a derived class
    // to read.
    EXPECT_EQ(view.Remaining(), 14u);
    EXPECT_EQ(back.GetStart(), 1.25e6);
    EXPECT_EQ(back.GetStop(), 2.5e9);
    EXPECT_EQ(back.rbw, 3000.0);
    // 300 - 256 = 44, the low byte. Writing 44 gives the same byte again, so the body below still
    // matches.
    EXPECT_EQ(back.reservedMode, 44);
    EXPECT_EQ(back.reservedFlag1, 7);
    EXPECT_EQ(back.reservedFlag2, 9);
    EXPECT_EQ(back.SerializeBinary(), body);
}

TEST(AnalyzerParameters, OldFormatsCarryNoBody)
{
    AnalyzerParameters parameters;
    // Filled with a non-zero pattern, so that reading any of it would show in the fields. For
    // version 3 the view stays untouched and the defaults remain.
    std::string body(27, '\x11');
    ByteView view(body);
    parameters.DeserializeBinary(view, SerializeInfo(3));
    EXPECT_EQ(view.Remaining(), 27u);
    EXPECT_EQ(parameters.rbw, 100000.0);
    EXPECT_EQ(parameters.start, 10000000.0);
    EXPECT_EQ(parameters.stop, 110000000.0);
}

TEST(AnalyzerParameters, ShortBodyIsRefusedAndChangesNothing)
{
    AnalyzerParameters written;
    written.start = 5.0;
    std::string body = written.SerializeBinary();
    // Tries every length from 0 to 26. From 8 bytes on, the whole start value of 5.0 is there, yet
    // the target must keep its default, so nothing may be assigned before the full body is known
    // to be present.
    for (std::size_t n = 0; n < body.size(); ++n) {
        AnalyzerParameters target;
        ByteView view(body.data(), n);
        EXPECT_THROW(target.DeserializeBinary(view, SerializeInfo()), Error) << n;
        EXPECT_EQ(target.start, 10000000.0);
    }
}

TEST(AnalyzerParameters, BaseRecordComesBackAsPlaceholderThatKeepsIt)
{
    // The base class is written under its own tag but has no prototype.
    AnalyzerParameters base;
    // Differs from the default start, so the stored body can be told from the placeholder's own
    // fields.
    base.start = 42.0;
    std::string saved;
    SerializeObject(saved, &base);
    ByteView view(saved);
    // With no prototype for the tag, the second template argument names the class that takes the
    // record in. Version 26 is remembered with it, because the kept body was written in that
    // format.
    auto read = DeserializeObjectAs<AnalyzerParameters, UnknownAnalyzerParameters>(view, SerializeInfo(26));
    auto* unknown = dynamic_cast<UnknownAnalyzerParameters*>(read.get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetTag(), "AnalyzerParameters");
    EXPECT_EQ(unknown->GetBody(), base.SerializeBinary());
    EXPECT_EQ(unknown->GetVersion(), 26);
    EXPECT_EQ(unknown->GetStart(), 10000000.0); // placeholders answer with defaults
    EXPECT_EQ(unknown->rbw, 100000.0);

    std::string again;
    SerializeObject(again, unknown);
    // A placeholder is saved under its own tag, and its body wraps the original tag, the original
    // body and the version, in that order.
    std::string envelope;
    SerializeBytes(envelope, "AnalyzerParameters");
    SerializeBytes(envelope, base.SerializeBinary());
    SerializeValue(envelope, std::int32_t{26});
    EXPECT_EQ(again, Tagged("UnknownAnalyzerParameters", envelope));

    ByteView reread(again);
    auto second = DeserializeObjectAs<AnalyzerParameters, UnknownAnalyzerParameters>(reread, SerializeInfo());
    auto* kept = dynamic_cast<UnknownAnalyzerParameters*>(second.get());
    ASSERT_NE(kept, nullptr);
    // Still the original tag: reading a saved placeholder unwraps it and does not put a second
    // wrapper around the first.
    EXPECT_EQ(kept->GetTag(), "AnalyzerParameters");
    EXPECT_EQ(kept->GetBody(), unknown->GetBody());
    EXPECT_EQ(kept->GetVersion(), 26);

    auto clone = CloneAs<AnalyzerParameters>(*kept);
    std::string cloned;
    SerializeObject(cloned, clone.get());
    EXPECT_EQ(cloned, again);
}

TEST(ScannerFamilies, UnregisteredTagsBecomeTheFamilyPlaceholder)
{
    const SerializeInfo info(22);
    // Three records back to back. Each read must consume exactly its own record, or the next would
    // start in the wrong place.
    std::string bytes = Tagged("FutureSP", "params") + Tagged("FutureSS", "state") + Tagged("UnknownScannerState", "");
    ByteView view(bytes);

    auto parameters = DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>(view, info);
    auto* unknownParameters = dynamic_cast<UnknownScannerParameters*>(parameters.get());
    ASSERT_NE(unknownParameters, nullptr);
    EXPECT_EQ(unknownParameters->GetTag(), "FutureSP");
    EXPECT_EQ(unknownParameters->GetBody(), "params");
    EXPECT_EQ(unknownParameters->GetVersion(), 22);
    EXPECT_FLOAT_EQ(parameters->GetCellSize(), 0.0075f);
    EXPECT_EQ(parameters->CreateState(), nullptr);
    EXPECT_FALSE(parameters->IsOrthogonal());
    std::array<float, 3> low{}, high{};
    EXPECT_FALSE(parameters->GetScanArea(low, high));

    auto state = DeserializeObjectAs<ScannerState, UnknownScannerState>(view, info);
    ASSERT_NE(dynamic_cast<UnknownScannerState*>(state.get()), nullptr);
    float progress = 0.5f;
    EXPECT_FALSE(state->GetProgress(progress));

    // A state placeholder with an empty body is malformed, not a crash.
    EXPECT_THROW((DeserializeObjectAs<ScannerState, UnknownScannerState>(view, info)), Error);
}

TEST(ScannerFamilies, ARecordOfAnotherFamilyReadsAsNothing)
{
    UnknownAnalyzerParameters analyzer;
    analyzer.SetTag("X");
    std::string bytes;
    SerializeObject(bytes, &analyzer);
    ByteView view(bytes);
    // The tag is registered, but its class is no ScannerParameters, so the result is null without
    // an exception. The record is consumed all the same, and a reader can go on with what follows.
    EXPECT_EQ((DeserializeObjectAs<ScannerParameters, UnknownScannerParameters>(view, SerializeInfo())), nullptr);
    EXPECT_TRUE(view.Empty());
}

// Every prototype in the registry survives write -> read -> write unchanged,
// and every truncated prefix of its tagged form fails cleanly.
TEST(TypeRegistry, EveryRegisteredTagRoundTripsByteForByte)
{
    const TypeRegistry& registry = GetTypeRegistry();
    for (const std::string& tag : registry.Tags()) {
        SCOPED_TRACE(tag);
        auto prototype = registry.Find(tag)->Clone();
        // A fresh placeholder holds no record, so it is given one; its tag, body and version then
        // take part in the comparison.
        if (auto* unknown = dynamic_cast<IUnknownDeserialized*>(prototype.get())) {
            unknown->SetTag("Stored" + tag);
            unknown->SetBody("\x01\x02");
            unknown->SetVersion(19);
        }
        std::string first;
        SerializeObject(first, prototype.get());
        ByteView view(first);
        auto read = DeserializeObject(view, SerializeInfo());
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(view.Empty());
        std::string second;
        SerializeObject(second, read.get());
        EXPECT_EQ(second, first);

        for (std::size_t n = 0; n < first.size(); ++n) {
            // Each prefix gets a heap block of its own length, so that a memory checker can notice
            // a read past the end. For n = 0 one byte is allocated, but the view is still empty.
            auto buffer = std::make_unique<char[]>(n ? n : 1);
            std::memcpy(buffer.get(), first.data(), n);
            ByteView prefix(buffer.get(), n);
            EXPECT_THROW(DeserializeObject(prefix, SerializeInfo()), Error) << n;
        }
    }
    for (std::string_view tag : {"UnknownSerializable", "UnknownAnalyzerParameters", "UnknownScannerParameters",
                                 "UnknownScannerState", "UnknownVnaParameters"})
        EXPECT_TRUE(registry.Contains(tag)) << tag;
    // This absence is what makes the base record above come back as a placeholder.
    EXPECT_FALSE(registry.Contains("AnalyzerParameters"));
}

} // namespace
} // namespace qel
