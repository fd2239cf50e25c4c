// LIBS: rvl_image
// Any bytes handed to the picture decoders, as a board photo at the overlay
// import or a picture stored in a project file: refused with a log line, or
// decoded into an image within the caller's side whose header announced
// its size and channels. The first byte chooses the caller: even, the
// general limit; odd, the overlays' side of 16384 pixels. The rest is the
// picture. RVL_FUZZ_PICTURE_CALLER=general or =overlay holds a run to one
// caller whatever the first byte.
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr std::int32_t kOverlaySide = 16384;

enum class Caller
{
    ByFirstByte,
    General,
    Overlay,
};
Caller g_caller = Caller::ByFirstByte;

void Check(const qel::Image& image, const std::optional<qel::ImageSize>& announced, std::int32_t side)
{
    if (image.GetData() == nullptr) {
        if (image.GetWidth() != 0 || image.GetHeight() != 0)
            std::abort();
        return;
    }
    if (image.GetWidth() < 1 || image.GetHeight() < 1 || image.GetWidth() > side || image.GetHeight() > side ||
        image.GetChannels() < 1 || image.GetChannels() > 4 || image.GetSampleType() != qel::Image::kUnsigned8)
        std::abort();
    if (!announced || announced->width != image.GetWidth() || announced->height != image.GetHeight())
        std::abort();
    // The whole result is there to be read.
    volatile std::uint8_t last = image.GetData()[image.GetByteSize() - 1];
    (void)last;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused input logs why; the console would drown.
    qel::StopLogging();
    if (const char* caller = std::getenv("RVL_FUZZ_PICTURE_CALLER")) {
        const std::string_view name(caller);
        g_caller = name == "general" ? Caller::General : name == "overlay" ? Caller::Overlay : Caller::ByFirstByte;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool overlay = g_caller == Caller::ByFirstByte ? (data[0] & 1) != 0 : g_caller == Caller::Overlay;
    const auto encoded = std::as_bytes(std::span(data + 1, size - 1));
    // The import reads the size of every file before it decodes it.
    const auto announced = qel::Image::ReadSize(encoded);
    if (overlay)
        Check(qel::Image::LoadFromMemory(encoded, kOverlaySide), announced, kOverlaySide);
    else
        Check(qel::Image::LoadFromMemory(encoded), announced, qel::Image::kMaxDecodedSide);
    return 0;
}
