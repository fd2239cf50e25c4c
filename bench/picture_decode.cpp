// LIBS: rvl_image
// Decoding board photographs as the overlay import and a project's load do
// (Image::LoadFromMemory with the overlays' side of 16384 pixels): a
// 24-megapixel JPEG at quality 90 and at 97, a 12-megapixel PNG, and a
// 1-megapixel picture as JPEG and as PNG; PNGs of a phone photo's size
// (4032 x 3024) and of the overlays' largest (16384 x 16384), interlaced,
// and the largest plain too. And a 16 x 16 PNG whose pixel stream goes on
// for 1 GiB of zeros past its last row (6.8 MB of file): its decoding
// costs what its rows do, not what its file holds. And a small PNG whose
// last row follows 50 or 200 MB of empty stored blocks, whole or with a
// wrong checksum: the damaged one costs what the whole one does.
//
// Each PNG is also read by libpng's sequential reader whole, into rows of
// the result (png_read_image, libpng merging the interlaced passes), with
// the decoder's transformations: the way the decoder read PNGs before it
// handed libpng the file a piece at a time, timed in the same run as what
// the decoder is held to (the *_WholeImageReader cases).
//
// The pictures are generated, photo-like rather than flat: a board under
// uneven light (a circuit board's green with its weave, copper traces and
// pads, chips, white marks) with sensor noise, encoded as cameras and
// editors do (JPEG with the colour halved both ways by libjpeg-turbo, PNG
// by libpng at its default level), once before the first timing; the
// largest take minutes to make.
//
// Counters: input_MB (the encoded file), megapixels, MP_per_s, and peak_MB,
// the most resident memory a decoding took above what was resident before
// it (the kernel's high-water mark, set back before each decoding; the
// result alone is width x height x 3 bytes).
//
// Each decoding writes its result into fresh memory, whose first touch the
// system pays for page by page; FreshMemory/N times only that for the
// result of an N-megapixel picture, as this machine charges it.
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"
#include "support/CraftedPictures.h"
#include "support/StreamingSender.h"
#include "support/WrittenPictures.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace qel;

constexpr std::int32_t kOverlaySide = 16384;

// Colour samples of a photographed board, rows top to bottom.
std::vector<std::uint8_t> BoardPhoto(int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(1234);
    // What lies on the board, in a map of cells of 8 x 8 pixels: 0 board,
    // 1 copper, 2 chip, 3 marking.
    const int cellsX = (width + 7) / 8, cellsY = (height + 7) / 8;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(cellsX) * cellsY, 0);
    const auto mark = [&](int x0, int y0, int x1, int y1, std::uint8_t kind) {
        for (int y = std::max(0, y0); y < std::min(cellsY, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(cellsX, x1); ++x)
                cells[static_cast<std::size_t>(y) * cellsX + x] = kind;
    };
    for (int trace = 0; trace < cellsX * cellsY / 400; ++trace) {
        const int x = static_cast<int>(random() % cellsX), y = static_cast<int>(random() % cellsY);
        const int length = 5 + static_cast<int>(random() % 60);
        if (random() % 2)
            mark(x, y, x + length, y + 1, 1);
        else
            mark(x, y, x + 1, y + length, 1);
        mark(x - 1, y - 1, x + 2, y + 2, 1); // its pad
    }
    for (int chip = 0; chip < cellsX * cellsY / 6000; ++chip) {
        const int x = static_cast<int>(random() % cellsX), y = static_cast<int>(random() % cellsY);
        const int w = 8 + static_cast<int>(random() % 30), h = 8 + static_cast<int>(random() % 30);
        mark(x - 1, y, x + w + 1, y + h, 1); // pins
        mark(x, y, x + w, y + h, 2);
        mark(x + 2, y + 2, x + 2 + w / 2, y + 3, 3); // its label
    }
    std::normal_distribution<float> noise(0.0f, 3.0f);
    std::vector<float> noiseTable(4096);
    for (float& n : noiseTable)
        n = noise(random);
    std::size_t n = 0;
    for (int y = 0; y < height; ++y) {
        const float v = static_cast<float>(y) / height - 0.5f;
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width - 0.5f;
            const float light = 1.0f - 0.6f * (u * u + v * v) + 0.1f * u; // vignette and a lamp to one side
            const std::uint8_t kind = cells[static_cast<std::size_t>(y / 8) * cellsX + x / 8];
            float r, g, b;
            switch (kind) {
            case 1: r = 205, g = 150, b = 90; break;  // copper
            case 2: r = 35, g = 35, b = 38; break;    // chip
            case 3: r = 230, g = 232, b = 225; break; // marking
            default: {
                const float weave = ((x / 3 + y / 3) % 2 ? 6.0f : -6.0f);
                r = 30 + weave, g = 110 + weave, b = 60 + weave;
            }
            }
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const float values[3] = {r, g, b};
            for (int c = 0; c < 3; ++c, ++n)
                out[c] = static_cast<std::uint8_t>(
                    std::clamp(values[c] * light + noiseTable[(n * 2654435761u >> 7) & 4095], 0.0f, 255.0f));
        }
    }
    return rgb;
}

struct Picture
{
    std::string encoded;
    int width = 0;
    int height = 0;
};

constexpr int kPng = 0;
constexpr int kInterlacedPng = -1;

// A JPEG of the quality, or a PNG of kPng or kInterlacedPng.
const Picture& Generated(const std::string& name, int width, int height, int jpegQuality)
{
    static std::map<std::string, Picture> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    const std::vector<std::uint8_t> rgb = BoardPhoto(width, height);
    Picture picture{{}, width, height};
    if (jpegQuality > 0) {
        test::JpegCoding coding;
        coding.quality = jpegQuality;
        coding.sampling = {2, 2};
        picture.encoded = test::WriteJpeg(rgb.data(), width, height, coding);
    } else {
        std::vector<std::uint16_t> samples(rgb.begin(), rgb.end());
        test::PngCoding coding;
        coding.interlaced = jpegQuality == kInterlacedPng;
        picture.encoded = test::WritePng(samples, width, height, coding);
    }
    return made.emplace(name, std::move(picture)).first->second;
}

// A decoded picture: its size and samples, none when refused.
struct Decoded
{
    int width = 0;
    int height = 0;
    const std::uint8_t* data = nullptr;
    std::shared_ptr<void> owner;
};

// libpng's sequential reader reading the picture whole, as the decoder
// once did; the reading's state lives in the caller, as libpng's error
// jumps back over this frame.
struct WholeImageReading
{
    std::span<const char> encoded;
    std::size_t at = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<png_bytep[]> rows;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

bool ReadWholeImage(png_structp png, png_infop info, WholeImageReading& reading)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &reading, [](png_structp p, png_bytep out, std::size_t count) {
        auto& from = *static_cast<WholeImageReading*>(png_get_io_ptr(p));
        if (count > from.encoded.size() - from.at)
            png_error(p, "picture data ends before its pixels");
        std::memcpy(out, from.encoded.data() + from.at, count);
        from.at += count;
    });
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, png_alloc_size_t{64} << 20);
    png_set_chunk_cache_max(png, 64);
    png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    reading.width = png_get_image_width(png, info);
    reading.height = png_get_image_height(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    reading.pixels.reset(new std::uint8_t[stride * reading.height]);
    reading.rows.reset(new png_bytep[reading.height]);
    for (png_uint_32 y = 0; y < reading.height; ++y)
        reading.rows[y] = reading.pixels.get() + y * stride;
    png_read_image(png, reading.rows.get());
    return true;
}

Decoded DecodeWithWholeImageReader(const Picture& picture)
{
    auto reading = std::make_shared<WholeImageReading>();
    reading->encoded = std::span(picture.encoded.data(), picture.encoded.size());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool read = ReadWholeImage(png, info, *reading);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
        return {};
    reading->rows.reset();
    return {static_cast<int>(reading->width), static_cast<int>(reading->height), reading->pixels.get(), reading};
}

Decoded DecodeAsTheOverlayImport(const Picture& picture)
{
    const auto bytes = std::as_bytes(std::span(picture.encoded.data(), picture.encoded.size()));
    auto image = std::make_shared<Image>(Image::LoadFromMemory(bytes, kOverlaySide));
    return {image->GetWidth(), image->GetHeight(), image->GetData(), image};
}

template <class Decoder>
void Decode(benchmark::State& state, const Picture& picture, Decoder decode)
{
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Memory the last decoding freed goes back to the system, so that
        // each one starts as the first in a process does.
        malloc_trim(0);
        test::ResetPeakMemory();
        const double before = static_cast<double>(test::ResidentMemory());
        state.ResumeTiming();
        {
            const Decoded decoded = decode(picture);
            if (decoded.width != picture.width || decoded.height != picture.height || decoded.data == nullptr) {
                state.SkipWithError("the picture did not decode");
                return;
            }
            benchmark::DoNotOptimize(decoded.data);
            state.PauseTiming();
            peak = std::max(peak, static_cast<double>(test::PeakMemory()) - before);
        }
        state.ResumeTiming();
    }
    const double megapixels = static_cast<double>(picture.width) * picture.height / 1e6;
    state.counters["input_MB"] = static_cast<double>(picture.encoded.size()) / 1e6;
    state.counters["megapixels"] = megapixels;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["MP_per_s"] =
        benchmark::Counter(megapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const Picture& picture)
{
    Decode(state, picture, &DecodeAsTheOverlayImport);
}

void BM_Jpeg24MP_Q90(benchmark::State& state)
{
    Decode(state, Generated("jpeg24q90", 6000, 4000, 90));
}
BENCHMARK(BM_Jpeg24MP_Q90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Jpeg24MP_Q97(benchmark::State& state)
{
    Decode(state, Generated("jpeg24q97", 6000, 4000, 97));
}
BENCHMARK(BM_Jpeg24MP_Q97)->Unit(benchmark::kMillisecond)->UseRealTime();

// A PNG case, and the same picture read by libpng's whole-image reader.
#define RVL_PNG_BENCHMARK(name, width, height, coding)                                                   \
    void BM_##name(benchmark::State& state)                                                              \
    {                                                                                                    \
        Decode(state, Generated(#name, width, height, coding));                                          \
    }                                                                                                    \
    BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime();                                   \
    void BM_##name##_WholeImageReader(benchmark::State& state)                                           \
    {                                                                                                    \
        Decode(state, Generated(#name, width, height, coding), &DecodeWithWholeImageReader);             \
    }                                                                                                    \
    BENCHMARK(BM_##name##_WholeImageReader)->Unit(benchmark::kMillisecond)->UseRealTime()

RVL_PNG_BENCHMARK(Png12MP, 4000, 3000, kPng);
RVL_PNG_BENCHMARK(PngInterlaced12MP, 4032, 3024, kInterlacedPng);
RVL_PNG_BENCHMARK(Png268MP, 16384, 16384, kPng);
RVL_PNG_BENCHMARK(PngInterlaced268MP, 16384, 16384, kInterlacedPng);

void BM_Jpeg1MP_Q90(benchmark::State& state)
{
    Decode(state, Generated("jpeg1q90", 1280, 800, 90));
}
BENCHMARK(BM_Jpeg1MP_Q90)->Unit(benchmark::kMillisecond)->UseRealTime();

RVL_PNG_BENCHMARK(Png1MP, 1280, 800, kPng);

void BM_PngStreamBeyondRows(benchmark::State& state)
{
    // Each decoding warns of the data past the rows; the console is not
    // what is timed.
    StopLogging();
    static const Picture picture{
        test::PngPicture(test::PngHeader(16, 16, '\0'), test::ZeroStream(std::uint64_t{1} << 30)), 16, 16};
    Decode(state, picture);
}
BENCHMARK(BM_PngStreamBeyondRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 100 x 40 grey picture whose last row follows a run of empty stored
// blocks, the argument's megabytes of them, in pixel chunks of 1 MiB; the
// stream's checksum right, or wrong for a damaged stream, which is kept
// with a warning. The damaged one costs what the whole one does.
const Picture& EmptyBlocksBeforeLastRow(std::int64_t megabytes, bool damaged)
{
    static std::map<std::pair<std::int64_t, bool>, Picture> made;
    auto it = made.find({megabytes, damaged});
    if (it != made.end())
        return it->second;
    constexpr int kWidth = 100;
    constexpr int kHeight = 40;
    std::mt19937 random(7);
    std::string rows;
    for (int y = 0; y < kHeight; ++y) {
        rows.push_back('\0'); // no filter
        for (int x = 0; x < kWidth; ++x)
            rows.push_back(static_cast<char>(random() & 0xFF));
    }
    const auto storedBlock = [](std::string_view data, bool last) {
        std::string block(1, last ? '\1' : '\0');
        test::AppendLittleEndian(block, static_cast<std::uint32_t>(data.size()), 2);
        test::AppendLittleEndian(block, static_cast<std::uint32_t>(~data.size() & 0xFFFF), 2);
        return block + std::string(data);
    };
    const std::size_t lastRow = rows.size() - (kWidth + 1);
    std::string stream("\x78\x01", 2);
    stream += storedBlock(std::string_view(rows).substr(0, lastRow), false);
    const std::string empty = storedBlock({}, false);
    for (std::int64_t bytes = 0; bytes < megabytes * 1000000; bytes += static_cast<std::int64_t>(empty.size()))
        stream += empty;
    stream += storedBlock(std::string_view(rows).substr(lastRow), true);
    const auto adler = static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()), static_cast<uInt>(rows.size())));
    test::AppendBigEndian(stream, damaged ? adler ^ 0x5A : adler);
    std::string png = test::PngHeader(kWidth, kHeight, '\0');
    for (std::size_t at = 0; at < stream.size(); at += std::size_t{1} << 20)
        png += test::PngChunk("IDAT", std::string_view(stream).substr(at, std::size_t{1} << 20));
    png += test::PngChunk("IEND", "");
    return made.emplace(std::make_pair(megabytes, damaged), Picture{std::move(png), kWidth, kHeight}).first->second;
}

void BM_PngEmptyBlocksBeforeLastRow(benchmark::State& state)
{
    Decode(state, EmptyBlocksBeforeLastRow(state.range(0), false));
}
BENCHMARK(BM_PngEmptyBlocksBeforeLastRow)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngEmptyBlocksBeforeLastRow_Damaged(benchmark::State& state)
{
    // Each decoding warns of the wrong checksum; the console is not what is
    // timed.
    StopLogging();
    Decode(state, EmptyBlocksBeforeLastRow(state.range(0), true));
}
BENCHMARK(BM_PngEmptyBlocksBeforeLastRow_Damaged)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreshMemory(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1000000 * 3;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes]);
        for (std::size_t at = 0; at < bytes; at += 4096)
            block[at] = 1;
        benchmark::DoNotOptimize(block.get());
    }
}
BENCHMARK(BM_FreshMemory)->Arg(1)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
