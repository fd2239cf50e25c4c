// LIBS: rvl_image
// Any bytes handed to the picture decoder, as a board photo or a picture
// stored in a project file: refused with a log line, or decoded into an
// image no larger than the caller's side whose header announced that size.
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Small enough that every accepted picture decodes quickly.
constexpr std::int32_t kSide = 512;

void Check(const qel::Image& image, std::span<const std::byte> encoded, std::int32_t side)
{
    if (image.GetData() == nullptr)
    {
        if (image.GetWidth() != 0 || image.GetHeight() != 0)
            std::abort();
        return;
    }
    if (image.GetWidth() < 1 || image.GetHeight() < 1 || image.GetWidth() > side || image.GetHeight() > side ||
        image.GetChannels() < 1 || image.GetChannels() > 4)
        std::abort();
    const auto announced = qel::Image::ReadSize(encoded);
    if (!announced || announced->width != image.GetWidth() || announced->height != image.GetHeight())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every refused input logs why; the console would drown.
    qel::StopLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto encoded = std::as_bytes(std::span(data, size));
    Check(qel::Image::LoadFromMemory(encoded, kSide), encoded, kSide);
    return 0;
}
