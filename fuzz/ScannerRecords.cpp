// LIBS: rvl_device
// Any byte string as the body of one of the grid positioners' records
// (Linkora V1 and V2, Dobot Magician, Dobot E6, and their states), read under
// any project format version. Reading either fails with Error or gives a
// record that writes out in today's format, reads back under today's version
// and writes exactly the same bytes again; whatever level was stored, its
// cell size is a positive number and its state's progress is never NaN.
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 8> Tags = {"LK1SP", "LK2SP", "DobotMagSP", "DobotMagE6SP",
                                                  "LK1SS", "LK2SS", "DobotMagSS", "DobotMagE6S"};

std::unique_ptr<qel::ISerializable> Read(std::string_view tag, std::string_view body, std::int32_t version)
{
    const qel::ISerializable* prototype = qel::GetTypeRegistry().Find(tag);
    if (!prototype)
        std::abort(); // a record that is not registered cannot be read from a project
    auto record = prototype->Clone();
    qel::ByteView view(body);
    record->DeserializeBinary(view, qel::SerializeInfo(version));
    if (view.Remaining() > body.size())
        std::abort();
    return record;
}

void CheckState(qel::ScannerState& state)
{
    float progress = 0.0f;
    if (state.GetProgress(progress) && std::isnan(progress))
        std::abort();
    state.Reset();
    if (state.GetProgress(progress) && (std::isnan(progress) || progress != 0.0f))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused body logs an assertion; the console would drown.
    qel::StopLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // First byte: the record; second: the format version the body is read under.
    if (size < 2)
        return 0;
    const std::string_view tag = Tags[data[0] % Tags.size()];
    const std::int32_t version = data[1] % (qel::ProjectFormatVersion + 1);
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    std::unique_ptr<qel::ISerializable> record;
    try {
        record = Read(tag, body, version);
    } catch (const qel::Error&) {
        return 0;
    }

    // What was read is written in today's format and must survive that.
    const std::string first = record->SerializeBinary();
    const std::string second = Read(tag, first, qel::ProjectFormatVersion)->SerializeBinary();
    if (second != first || record->Clone()->SerializeBinary() != first)
        std::abort();

    if (auto* parameters = dynamic_cast<qel::ScannerParameters*>(record.get())) {
        const float cellSize = parameters->GetCellSize();
        if (!(cellSize > 0.0f) || !std::isfinite(cellSize))
            std::abort();
        std::array<float, 3> lower{}, upper{};
        parameters->GetScanArea(lower, upper);
        auto state = parameters->CreateState();
        if (!state)
            std::abort();
        CheckState(*state);
    } else if (auto* state = dynamic_cast<qel::ScannerState*>(record.get())) {
        CheckState(*state);
    }
    return 0;
}
