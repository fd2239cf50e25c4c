#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"

#include "RVL/Base/Serialization/Serialize.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

std::string Body(const ISerializable& object)
{
    return object.SerializeBinary();
}

template <class T>
T ReadBack(const std::string& body)
{
    T out;
    ByteView view(body);
    out.DeserializeBinary(view, SerializeInfo{});
    return out;
}

TEST(AutoSCPIParameters, EveryValueAlternativeSurvivesTheRoundTrip)
{
    AutoSCPIAnalyzerParameters p;
    p.manufacturer = "QEL Technologies";
    p.serial = "SN0001";
    p.values = {
        {"Nil", {KRTValue(), 3}},
        {"Integer", {KRTValue(std::int64_t{-7}), 0}},
        {"Float", {KRTValue(2.5), 1}},
        {"Amplitude", {KRTValue(DecibelMilliwatts{-12.5f}), 2}},
        {"Frequency Start", {KRTValue(Frequency{1.5e9}), -1}},
        {"String", {KRTValue(std::string(2000, 'x')), 4}},
        {"Automatic", {KRTValue(KRTFeatureAuto{}), -3}},
        {"Unset", {KRTValue(KRTFeatureUnset{}), -2}},
    };
    const auto back = ReadBack<AutoSCPIAnalyzerParameters>(Body(p));
    EXPECT_EQ(back.manufacturer, p.manufacturer);
    EXPECT_EQ(back.serial, p.serial);
    ASSERT_EQ(back.values.size(), p.values.size());
    for (const auto& [label, stored] : p.values)
    {
        const SCPIStoredValue& got = back.values.at(label);
        EXPECT_EQ(got.index, stored.index) << label;
        EXPECT_TRUE(got.value == stored.value) << label; // strings are not cut
    }
    EXPECT_DOUBLE_EQ(back.GetStart(), 1.5e9);

    AutoSCPIVnaParameters v;
    v.values = p.values;
    v.serial = "V";
    const auto vBack = ReadBack<AutoSCPIVnaParameters>(Body(v));
    EXPECT_EQ(vBack.serial, "V");
    EXPECT_EQ(vBack.values.size(), v.values.size());
}

TEST(AutoSCPIParameters, LongLabelsAreCutOnACharacterBoundary)
{
    AutoSCPIAnalyzerParameters p;
    std::string label(999, 'a');
    label += "\xC3\xA9"; // a two-byte character across the 1000-byte limit
    p.values[label] = {KRTValue(std::int64_t{1}), -1};
    p.manufacturer = std::string(1500, 'M');
    const auto back = ReadBack<AutoSCPIAnalyzerParameters>(Body(p));
    EXPECT_EQ(back.manufacturer.size(), 1000u);
    ASSERT_EQ(back.values.size(), 1u);
    EXPECT_EQ(back.values.begin()->first, std::string(999, 'a'));
}

TEST(AutoSCPIParameters, HostileBodiesReadSafely)
{
    auto header = [](std::int32_t count) {
        std::string out;
        SerializeString(out, "M");
        SerializeString(out, "S");
        SerializeValue(out, count);
        return out;
    };
    auto entry = [](std::string_view label, std::uint8_t tag, std::string payload = {}) {
        std::string out;
        SerializeString(out, label);
        SerializeValue(out, std::int32_t{-1});
        SerializeValue(out, tag);
        return out + payload;
    };
    std::string eight(8, '\0');

    // A count far beyond the body: runs out of bytes, never allocates for it.
    EXPECT_FALSE(test::ErrorText([&] { ReadBack<AutoSCPIAnalyzerParameters>(header(0x7FFFFFFF)); }).empty());
    // A negative count reads no entries.
    EXPECT_TRUE(ReadBack<AutoSCPIAnalyzerParameters>(header(-5)).values.empty());
    // An unknown alternative is Nil with no payload; a repeated label keeps its first value.
    std::int64_t seven = 7;
    std::memcpy(eight.data(), &seven, 8);
    const auto p = ReadBack<AutoSCPIAnalyzerParameters>(header(3) + entry("A", 9) + entry("B", 1, eight) +
                                                        entry("B", 6));
    ASSERT_EQ(p.values.size(), 2u);
    EXPECT_EQ(p.values.at("A").value.index(), KRTValue::kNil);
    EXPECT_EQ(p.values.at("B").value.Integer(), 7);
}

TEST(AutoSCPIParameters, StartAndStopLiveInTheFeatureValues)
{
    AutoSCPIAnalyzerParameters p;
    EXPECT_DOUBLE_EQ(p.GetStart(), 10e6);
    EXPECT_DOUBLE_EQ(p.GetStop(), 110e6);
    p.SetStart(1e6);
    EXPECT_EQ(p.values.at("Frequency Start").index, -1);
    p.values["Frequency Stop"] = {KRTValue(std::int64_t{3}), 5};
    EXPECT_DOUBLE_EQ(p.GetStop(), 110e6); // not a frequency
    p.SetStop(2e6);
    EXPECT_DOUBLE_EQ(p.GetStart(), 1e6);
    EXPECT_DOUBLE_EQ(p.GetStop(), 2e6);
    EXPECT_EQ(p.values.at("Frequency Stop").index, 5);

    AutoSCPIVnaParameters v;
    EXPECT_FALSE(v.GetStartFrequency());
    v.values["Start Frequency"] = {KRTValue(Frequency{3e9}), -1};
    EXPECT_EQ(v.GetStartFrequency(), 3e9);
}

TEST(AutoSCPIParameters, RegisteredUnderTheirTags)
{
    AutoSCPIAnalyzerParameters p;
    p.serial = "X";
    std::string out;
    SerializeObject(out, &p);
    ByteView view(out);
    auto back = DeserializeObject(view, SerializeInfo{});
    auto* typed = dynamic_cast<AutoSCPIAnalyzerParameters*>(back.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->serial, "X");
    EXPECT_EQ(AutoSCPIVnaParameters().TypeTag(), "KRTVP");
}

} // namespace
} // namespace qel
