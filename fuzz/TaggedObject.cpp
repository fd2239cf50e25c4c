// LIBS: rvl_device rvl_serialization
// Any byte string read as a sequence of tagged objects: reading either fails
// with Error or yields objects that write back to bytes which read and write
// again to exactly the same bytes. The families' readers and the grid reader
// get the same bytes.
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/ScannerCellState.h"
#include "RVL/Device/UnknownAnalyzerParameters.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Device/UnknownScannerState.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string WriteAll(const std::vector<std::unique_ptr<qel::ISerializable>>& objects)
{
    std::string out;
    for (const auto& object : objects)
        qel::SerializeObject(out, object.get());
    return out;
}

std::vector<std::unique_ptr<qel::ISerializable>> ReadAll(std::string_view bytes, std::int32_t version)
{
    std::vector<std::unique_ptr<qel::ISerializable>> objects;
    qel::ByteView view(bytes);
    const qel::SerializeInfo info(version);
    while (!view.Empty())
        objects.push_back(qel::DeserializeObject(view, info));
    return objects;
}

template <class Family, class Placeholder>
void ReadFamily(std::string_view bytes)
{
    qel::ByteView view(bytes);
    try {
        while (!view.Empty())
            qel::DeserializeObjectAs<Family, Placeholder>(view, qel::SerializeInfo());
    } catch (const qel::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected input logs an assertion; the console would drown.
    qel::StopLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks the format version the rest is read under.
    if (size == 0)
        return 0;
    const std::int32_t version = data[0] % (qel::ProjectFormatVersion + 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    try {
        auto objects = ReadAll(bytes, version);
        const std::string first = WriteAll(objects);
        // Writers always write today's format, so what was read once must
        // read back at today's version and write out unchanged.
        const std::string second = WriteAll(ReadAll(first, qel::ProjectFormatVersion));
        if (second != first)
            std::abort();
        for (const auto& object : objects) {
            if (object) {
                std::string copy;
                qel::SerializeObject(copy, object->Clone().get());
                std::string original;
                qel::SerializeObject(original, object.get());
                if (copy != original)
                    std::abort();
            }
        }
    } catch (const qel::Error&) {
    }

    ReadFamily<qel::AnalyzerParameters, qel::UnknownAnalyzerParameters>(bytes);
    ReadFamily<qel::ScannerParameters, qel::UnknownScannerParameters>(bytes);
    ReadFamily<qel::ScannerState, qel::UnknownScannerState>(bytes);

    try {
        qel::ByteView view(bytes);
        qel::GridData<qel::ScannerCellState> grid;
        grid.Deserialize(view, qel::SerializeInfo(version));
        std::string out;
        grid.Serialize(out);
        if (out != bytes.substr(0, out.size()))
            std::abort();
    } catch (const qel::Error&) {
    }
    return 0;
}
