#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/SpectralScanData.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/UnknownAnalyzerParameters.h"
#include "RVL/Device/UnknownScannerParameters.h"

#include "ScanDataTestSupport.h"

#include <functional>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace qel;
using qel::test::LogCapture;

namespace {

void FillHeader(IScanData& data)
{
    data.SetStatus(ScanDataStatus::Complete);
    IScanData::CopyDeviceIdentity(data.scannerIdentity, "Board", "Maker", std::string(32, '7'));
    IScanData::CopyDeviceIdentity(data.instrumentIdentity, "SA", "Other", "9");
    data.SetUserName("Engineer");
    data.SetDescription("Top side, clock off");
}

std::unique_ptr<IScanData> MakeSpatial()
{
    auto data = std::make_unique<SpatialScanData>();
    FillHeader(*data);
    data->AddMeasurement(MakeMeasurement({1, 4, 2}, {-0.1f, 0.2f, 0.003f}, 1e6, 2e3, 5, 3), RepeatingBehavior::Overwrite);
    auto m = MakeMeasurement({7, 1}, {0.1f, 0.2f, 0.0f}, 1e6, 2e3, 6);
    m.powerCombined = 1;
    data->AddMeasurement(m, RepeatingBehavior::Overwrite);
    data->SetCompensationId("Kit");
    data->SetOrthogonalMode(3);
    return data;
}

std::unique_ptr<IScanData> MakeSpectral()
{
    auto data = std::make_unique<SpectralScanData>();
    FillHeader(*data);
    data->AddMeasurement(MakeMeasurement({1, 5, 3, 8, 2}, {}, 1e8, 5e5, 0, 2), RepeatingBehavior::Overwrite);
    data->FindPeaks(2);
    data->SetCompensationId("Kit");
    return data;
}

std::unique_ptr<IScanData> MakeCombined()
{
    auto data = std::make_unique<CombinedScanData>();
    FillHeader(*data);
    UnknownAnalyzerParameters analyzer;
    analyzer.SetTag("FutureAP");
    analyzer.SetBody("abc");
    analyzer.SetVersion(28);
    data->SetAnalyzerParameters(&analyzer);
    UnknownScannerParameters scanner;
    scanner.SetTag("FutureSP");
    data->SetScannerParameters(&scanner);
    data->AddMeasurement(MakeMeasurement({1, 5, 3}, {1, 2, 3}, 1e8, 5e5, 11, 4), RepeatingBehavior::Overwrite);
    auto m = MakeMeasurement({2, 2, 9}, {-1, -2, -3}, 1e8, 5e5, 12);
    m.powerCombined = 1;
    data->AddMeasurement(m, RepeatingBehavior::Overwrite);
    data->FindPeaks(3);
    data->SetCompensationId("Kit");
    data->SetOrthogonalMode(2);
    return data;
}

std::unique_ptr<IScanData> MakeVna()
{
    auto data = std::make_unique<VnaSweepScanData>();
    FillHeader(*data);
    data->SetScanArea({0, 0, 0}, {0.0225f, 0.015f, 0}, 0.0075f);
    VnaCellSweep s;
    s.position = {0.001f, 0.001f, 0};
    s.orientation = 2;
    s.sweep.startFrequency = 1e8;
    s.sweep.stepFrequency = 1e6;
    s.sweep.pointCount = 2;
    s.sweep.points = {{1, 0}, {0, 0.5f}};
    s.cellId = CellId{"Kit", 0};
    data->AddSweep(s);
    return data;
}

std::unique_ptr<IScanData> MakeUnknown()
{
    auto data = std::make_unique<UnknownScanData>();
    data->SetTag("FutureSD");
    data->SetBody(std::string("\0\1\2", 3));
    data->SetVersion(27);
    return data;
}

struct Kind
{
    const char* name;
    std::function<std::unique_ptr<IScanData>()> make;
    // Bytes from the end of the body at which the format allows a body to
    // stop early (fields read only "when bytes are left").
    std::vector<std::size_t> optionalTails;
};

std::vector<Kind> Kinds()
{
    const std::size_t description = 4 + std::string("Top side, clock off").size();
    return {
        {"SpatialSD", MakeSpatial, {description, description + 1}},
        {"SpectralSD", MakeSpectral, {description}},
        {"CombinedSD", MakeCombined, {1}},
        {"SD_Vna", MakeVna, {}},
        {"UnknownScanData", MakeUnknown, {}},
    };
}

std::unique_ptr<IScanData> ReadTagged(const std::string& bytes, std::int32_t version = ProjectFormatVersion)
{
    ByteView view(bytes);
    SerializeInfo info(version);
    return DeserializeObjectAs<IScanData, UnknownScanData>(view, info);
}

std::string Tagged(const IScanData& data)
{
    std::string out;
    SerializeObject(out, &data);
    return out;
}

} // namespace

TEST(ScanDataFile, EveryKindRoundTripsByteForByte)
{
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        auto original = kind.make();
        EXPECT_EQ(original->TypeTag(), kind.name);
        EXPECT_TRUE(GetTypeRegistry().Contains(kind.name));
        std::string first = Tagged(*original);
        auto read = ReadTagged(first);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->TypeTag(), kind.name);
        EXPECT_EQ(Tagged(*read), first);
        EXPECT_EQ(read->GetDescription(), original->GetDescription());
        EXPECT_EQ(read->GetScannerDescription(), original->GetScannerDescription());
        EXPECT_EQ(read->GetUserName(), original->GetUserName());
        // A placeholder keeps only what it read; its header is its own.
        if (std::string_view(kind.name) != UnknownScanData::Tag)
        {
            EXPECT_EQ(read->creationTime, original->creationTime);
        }
        EXPECT_EQ(read->IsEmpty(), original->IsEmpty());
    }
}

TEST(ScanDataFile, EveryTruncatedBodyIsRefused)
{
    LogCapture quiet; // each refusal logs its assertion
    for (const Kind& kind : Kinds())
    {
        SCOPED_TRACE(kind.name);
        std::string body = kind.make()->SerializeBinary();
        for (std::size_t length = 0; length < body.size(); ++length)
        {
            auto target = CloneAs(*GetTypeRegistry().Find(kind.name));
            auto* data = dynamic_cast<IScanData*>(target.get());
            ASSERT_NE(data, nullptr);
            std::string prefix = body.substr(0, length);
            bool optional = std::find(kind.optionalTails.begin(), kind.optionalTails.end(), body.size() - length) !=
                            kind.optionalTails.end();
            if (optional)
                EXPECT_NO_THROW(data->DeserializeBinary(prefix, SerializeInfo()));
            else
                EXPECT_THROW(data->DeserializeBinary(prefix, SerializeInfo()), Error) << "length " << length;
        }
    }
}

TEST(ScanDataFile, OlderSpatialBodies)
{
    auto data = MakeSpatial();
    auto& spatial = static_cast<SpatialScanData&>(*data);
    // Version 16: records of 32 bytes without probe index or flag, no
    // compensation id, mode or description.
    std::string body = std::string(spatial.SerializeBinary(), 0, IScanData::HeaderSize);
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        SerializeValue(body, v);
    SerializeValue(body, std::uint32_t{1});
    SerializeValue(body, 2e6);
    for (float v : {0.5f, 0.25f, 0.f})
        SerializeValue(body, v);
    SerializeValue(body, std::int64_t{77});
    SerializeValue(body, -3.5f);

    SpatialScanData v16;
    v16.DeserializeBinary(body, SerializeInfo(16));
    ASSERT_EQ(v16.records.size(), 1u);
    EXPECT_EQ(v16.records[0]->probeIndex, -1);
    EXPECT_EQ(v16.records[0]->amplitude, -3.5f);
    EXPECT_EQ(v16.GetCompensationId(), "Travix");
    EXPECT_EQ(v16.recordIndex, 1);
    EXPECT_EQ(v16.GetScannerDescription(), data->GetScannerDescription());

    // Version 25: compensation id and description, no orthogonal-mode byte.
    std::string v25body = body.substr(0, IScanData::HeaderSize + 24 + 4);
    SerializeValue(v25body, 2e6);
    for (float v : {0.5f, 0.25f, 0.f})
        SerializeValue(v25body, v);
    SerializeValue(v25body, std::int64_t{77});
    SerializeValue(v25body, -3.5f);
    SerializeValue(v25body, std::int32_t{6});
    SerializeString(v25body, "Kit");
    SerializeString(v25body, "notes");
    SpatialScanData v25;
    v25.DeserializeBinary(v25body, SerializeInfo(25));
    EXPECT_EQ(v25.records[0]->probeIndex, 6);
    EXPECT_EQ(v25.GetOrthogonalMode(), 0);
    EXPECT_EQ(v25.GetDescription(), "notes");

    // Version 4: no identity block, the time is a change stamp.
    std::string v4body;
    SerializeValue(v4body, std::uint8_t{2});
    SerializeValue(v4body, std::int64_t{123});
    v4body += body.substr(IScanData::HeaderSize, 24);
    SerializeValue(v4body, std::uint32_t{0});
    SpatialScanData v4;
    auto before = v4.creationTime;
    v4.DeserializeBinary(v4body, SerializeInfo(4));
    EXPECT_EQ(v4.GetChangeStamp(), 123);
    EXPECT_EQ(v4.creationTime, before);
    EXPECT_EQ(v4.GetStatus(), ScanDataStatus::Complete);
    EXPECT_EQ(v4.GetScannerDescription(), " () - ");
}

TEST(ScanDataFile, OlderSpectralAndCombinedBodies)
{
    // Spectral, version 8: no probe indices, no peak list.
    std::string spectral(IScanData::HeaderSize, '\0');
    SerializeValue(spectral, 1e6);
    SerializeValue(spectral, 1e3);
    SerializeValue(spectral, std::uint32_t{2});
    SerializeValue(spectral, std::uint32_t{2});
    SerializeValue(spectral, 4.0f);
    SerializeValue(spectral, 5.0f);
    SpectralScanData s8;
    s8.DeserializeBinary(spectral, SerializeInfo(8));
    EXPECT_EQ(s8.spectrum, (std::vector<float>{4, 5}));
    EXPECT_EQ(s8.probeIndices, (std::vector<std::int32_t>{-1, -1}));
    EXPECT_TRUE(s8.peakFrequencies.empty());
    EXPECT_EQ(s8.GetCompensationId(), "Travix");

    // Combined, version 7: 4-byte record index, no parameters, no
    // description, records without probe index, no peaks.
    std::string combined(IScanData::HeaderSize, '\0');
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        SerializeValue(combined, v);
    SerializeValue(combined, std::int32_t{-1});
    SerializeValue(combined, std::uint32_t{1});
    MakeMeasurement({3, 9}, {}, 1e6, 1e3, 8, 5).Serialize(combined);
    combined.resize(combined.size() - 5); // the record form of version 7 ends with the amplitudes
    CombinedScanData c7;
    c7.DeserializeBinary(combined, SerializeInfo(7));
    EXPECT_EQ(c7.recordIndex, std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(c7.records.size(), 1u);
    EXPECT_EQ(c7.records[0]->probeIndex, -1);
    EXPECT_EQ(c7.records[0]->peakIndex, 1u);
    EXPECT_EQ(c7.GetAnalyzerParameters(), nullptr);

    // Version 27: no power-combined byte per record, no orthogonal mode.
    auto full = MakeCombined();
    auto& source = static_cast<CombinedScanData&>(*full);
    // The same records without their power-combined bytes.
    std::string body27(source.SerializeBinary(), 0, IScanData::HeaderSize + 24 + 8);
    SerializeObject(body27, source.GetAnalyzerParameters());
    SerializeObject(body27, source.GetScannerParameters());
    SerializeString(body27, source.GetDescription(), 50000);
    SerializeValue(body27, std::uint32_t(source.records.size()));
    for (const auto& r : source.records)
    {
        std::string one;
        r->Serialize(one);
        body27 += one.substr(0, one.size() - 1);
    }
    SerializeValue(body27, std::uint32_t{0});
    SerializeValue(body27, std::uint32_t{0});
    SerializeString(body27, "Kit");
    CombinedScanData c27;
    c27.DeserializeBinary(body27, SerializeInfo(27));
    ASSERT_EQ(c27.records.size(), 2u);
    EXPECT_EQ(c27.records[1]->powerCombined, 0);
    EXPECT_EQ(c27.records[0]->probeIndex, 4);
    EXPECT_EQ(c27.GetOrthogonalMode(), 0);
    ASSERT_NE(c27.GetAnalyzerParameters(), nullptr);
    EXPECT_EQ(dynamic_cast<UnknownAnalyzerParameters*>(c27.GetAnalyzerParameters())->GetTag(), "FutureAP");
}

TEST(ScanDataFile, InconsistentCountsAreMalformed)
{
    LogCapture quiet; // each refusal logs its assertion
    // A record whose point count differs from its amplitude count.
    auto combined = MakeCombined();
    auto& source = static_cast<CombinedScanData&>(*combined);
    source.records[0]->pointCount = 4;
    std::string body = source.SerializeBinary();
    CombinedScanData target;
    EXPECT_THROW(target.DeserializeBinary(body, SerializeInfo()), Error);

    // VNA maps that do not match their grid, or each other.
    auto vna = MakeVna();
    auto& sweeps = static_cast<VnaSweepScanData&>(*vna);
    const std::vector<std::function<void(VnaSweepScanData&)>> damages = {
        [](VnaSweepScanData& d) { d.gridWidth = 4; },
        [](VnaSweepScanData& d) { d.gridHeight = -1; },
        [](VnaSweepScanData& d) { d.pointCount = 3; },
        [](VnaSweepScanData& d) { d.phaseMaps.pop_back(); },
        [](VnaSweepScanData& d) { d.measuredFlags.push_back(0); },
        [](VnaSweepScanData& d) { d.peakAmplitudes.push_back(0); },
        [](VnaSweepScanData& d) { d.gridOriginX = std::numeric_limits<std::int32_t>::max(); },
    };
    for (std::size_t i = 0; i < damages.size(); ++i)
    {
        auto copy = CloneAs(sweeps);
        damages[i](*copy);
        VnaSweepScanData reread;
        EXPECT_THROW(reread.DeserializeBinary(copy->SerializeBinary(), SerializeInfo()), Error) << i;
    }
}
