#include "RVL/App/Data/FullScanMeasurement.h"
#include "RVL/Base/Serialization/ByteSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

// The vectors below never cross a call: every function taking one is
// inlined, so the note that their calling convention differs without AVX
// does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace qel {

namespace {

// Eight floats the compiler keeps in vector registers: one where the
// processor has 256-bit vectors, two 128-bit ones elsewhere. Comparison and
// choice work lane by lane, as the scalar `a < b ? a : b` does.
constexpr std::size_t kWidth = 8; // the folds in LowestLane and HighestLane assume eight
using Floats = float __attribute__((vector_size(kWidth * sizeof(float))));

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Blocks whose smallest and largest values are compared with those found so
// far; the winning block alone is searched again for the first index.
constexpr std::size_t kBlock = 256;
// Values per step: four vectors, so that four comparisons run side by side.
constexpr std::size_t kStep = 4 * kWidth;

#define QEL_INLINE [[gnu::always_inline]] inline

QEL_INLINE Floats Load(const float* p) noexcept
{
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QEL_INLINE void Store(float* p, const Floats& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

QEL_INLINE Floats Splat(float x) noexcept
{
    Floats v;
    for (std::size_t i = 0; i < kWidth; ++i)
        v[i] = x;
    return v;
}

// A NaN in `x` never replaces the choice, as in the scalar comparison.
QEL_INLINE Floats Lower(const Floats& x, const Floats& choice) noexcept
{
    return x < choice ? x : choice;
}

QEL_INLINE Floats Higher(const Floats& x, const Floats& choice) noexcept
{
    return x > choice ? x : choice;
}

// The lanes folded onto each other in halves; the lanes hold no NaN, so
// the order of folding does not matter.
QEL_INLINE float LowestLane(const Floats& v) noexcept
{
    Floats r = Lower(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    r = Lower(r, __builtin_shufflevector(r, r, 2, 3, 0, 1, 6, 7, 4, 5));
    r = Lower(r, __builtin_shufflevector(r, r, 1, 0, 3, 2, 5, 4, 7, 6));
    return r[0];
}

QEL_INLINE float HighestLane(const Floats& v) noexcept
{
    Floats r = Higher(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    r = Higher(r, __builtin_shufflevector(r, r, 2, 3, 0, 1, 6, 7, 4, 5));
    r = Higher(r, __builtin_shufflevector(r, r, 1, 0, 3, 2, 5, 4, 7, 6));
    return r[0];
}

// The first index from `from` on whose value equals `x`, which a value at
// or after `from` is known to do: eight lanes compared at once while eight
// values remain before `end`.
QEL_INLINE std::size_t FirstEqual(const float* values, std::size_t from, std::size_t end, float x) noexcept
{
    const Floats wanted = Splat(x);
    for (; from + kWidth <= end; from += kWidth)
    {
        const auto same = Load(values + from) == wanted;
        int any = 0;
        for (std::size_t lane = 0; lane < kWidth; ++lane)
            any |= same[lane];
        if (any)
            break;
    }
    while (!(values[from] == x))
        ++from;
    return from;
}

struct Range
{
    float lowest = kInfinity;
    float highest = -kInfinity;
};

// Smallest and largest value of values[0, count), NaN left out (an all-NaN
// stretch gives +inf and -inf). With `incoming`, each value first becomes
// the larger of itself and the incoming one, as std::max(value, incoming)
// does, and is written back.
template <bool Merge>
QEL_INLINE Range ScanStretch(std::conditional_t<Merge, float*, const float*> values, const float* incoming,
                             std::size_t count) noexcept
{
    Floats lo0 = Splat(kInfinity), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    Floats hi0 = Splat(-kInfinity), hi1 = hi0, hi2 = hi0, hi3 = hi0;
    std::size_t i = 0;
    for (; i + kStep <= count; i += kStep)
    {
        Floats a = Load(values + i);
        Floats b = Load(values + i + kWidth);
        Floats c = Load(values + i + 2 * kWidth);
        Floats d = Load(values + i + 3 * kWidth);
        if constexpr (Merge)
        {
            const Floats ma = Load(incoming + i), mb = Load(incoming + i + kWidth);
            const Floats mc = Load(incoming + i + 2 * kWidth), md = Load(incoming + i + 3 * kWidth);
            a = a < ma ? ma : a;
            b = b < mb ? mb : b;
            c = c < mc ? mc : c;
            d = d < md ? md : d;
            Store(values + i, a);
            Store(values + i + kWidth, b);
            Store(values + i + 2 * kWidth, c);
            Store(values + i + 3 * kWidth, d);
        }
        lo0 = Lower(a, lo0);
        lo1 = Lower(b, lo1);
        lo2 = Lower(c, lo2);
        lo3 = Lower(d, lo3);
        hi0 = Higher(a, hi0);
        hi1 = Higher(b, hi1);
        hi2 = Higher(c, hi2);
        hi3 = Higher(d, hi3);
    }
    Range r{LowestLane(Lower(Lower(lo0, lo1), Lower(lo2, lo3))),
            HighestLane(Higher(Higher(hi0, hi1), Higher(hi2, hi3)))};
    for (; i < count; ++i)
    {
        float x = values[i];
        if constexpr (Merge)
        {
            x = std::max(x, incoming[i]);
            values[i] = x;
        }
        r.lowest = x < r.lowest ? x : r.lowest;
        r.highest = x > r.highest ? x : r.highest;
    }
    return r;
}

// The first smallest and first largest value of values[0, n): the block
// that first reaches the final smallest (largest) value holds its first
// occurrence, and only that block is searched for it. Values equal as floats
// count as the same value, as they do for the scalar search.
template <bool Merge>
QEL_INLINE ExtremeIndices Scan(std::conditional_t<Merge, float*, const float*> values, const float* incoming,
                               std::size_t n) noexcept
{
    // Nothing compares below or above a NaN in the first place, so the
    // scalar search keeps index 0 for both; a merge still runs.
    if (n < 2 || std::isnan(values[0]))
    {
        if constexpr (Merge)
            for (std::size_t i = 0; i < n; ++i)
                values[i] = std::max(values[i], incoming[i]);
        return {};
    }

    float lowest = kInfinity;
    float highest = -kInfinity;
    std::size_t lowBlock = 0;
    std::size_t highBlock = 0;
    for (std::size_t start = 0; start < n; start += kBlock)
    {
        const std::size_t count = std::min(kBlock, n - start);
        const Range r = ScanStretch<Merge>(values + start, Merge ? incoming + start : nullptr, count);
        if (r.lowest < lowest)
        {
            lowest = r.lowest;
            lowBlock = start;
        }
        if (r.highest > highest)
        {
            highest = r.highest;
            highBlock = start;
        }
    }

    // Each extreme is a value of its block: the first value is not NaN, so
    // block 0 reaches the starting infinities at least.
    ExtremeIndices result;
    result.lowest = FirstEqual(values, lowBlock, std::min(n, lowBlock + kBlock), lowest);
    result.peak = FirstEqual(values, highBlock, std::min(n, highBlock + kBlock), highest);
    return result;
}

#undef QEL_INLINE

// Where the processor has 256-bit vectors they are used. The choice is made
// on the first call rather than by the loader (indirect functions), whose
// resolvers run before sanitizer runtimes are ready.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] ExtremeIndices ScanValuesWide(const float* values, std::size_t n) noexcept
{
    return Scan<false>(values, nullptr, n);
}

[[gnu::target("avx2")]] ExtremeIndices MergeValuesWide(float* values, const float* incoming, std::size_t n) noexcept
{
    return Scan<true>(values, incoming, n);
}

bool HasWideVectors() noexcept
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

ExtremeIndices ScanValues(const float* values, std::size_t n) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasWideVectors())
        return ScanValuesWide(values, n);
#endif
    return Scan<false>(values, nullptr, n);
}

ExtremeIndices MergeValues(float* values, const float* incoming, std::size_t n) noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasWideVectors())
        return MergeValuesWide(values, incoming, n);
#endif
    return Scan<true>(values, incoming, n);
}

} // namespace

ExtremeIndices FindExtremes(std::span<const float> values) noexcept
{
    return ScanValues(values.data(), values.size());
}

void FullScanMeasurement::UpdatePeak()
{
    const ExtremeIndices extremes = FindExtremes(amplitudes);
    lowestIndex = extremes.lowest;
    peakIndex = extremes.peak;
}

void FullScanMeasurement::HoldMaxima(std::span<const float> incoming)
{
    if (incoming.size() != amplitudes.size())
    {
        const std::size_t n = std::min(incoming.size(), amplitudes.size());
        for (std::size_t i = 0; i < n; ++i)
            amplitudes[i] = std::max(amplitudes[i], incoming[i]);
        UpdatePeak();
        return;
    }
    const ExtremeIndices extremes = MergeValues(amplitudes.data(), incoming.data(), amplitudes.size());
    lowestIndex = extremes.lowest;
    peakIndex = extremes.peak;
}

void FullScanMeasurement::Serialize(std::string& out) const
{
    StringSink sink(out);
    Serialize(sink);
}

void FullScanMeasurement::Serialize(ByteSink& sink) const
{
    std::string& out = sink.Buffer();
    SerializeValue(out, startFrequency);
    SerializeValue(out, frequencyStep);
    SerializeValue(out, static_cast<std::uint32_t>(pointCount));
    for (float c : position)
        SerializeValue(out, c);
    SerializeValue(out, time);
    SerializeValue(out, static_cast<std::uint32_t>(amplitudes.size()));
    sink.AppendValues(std::span<const float>(amplitudes));
    // Appending may have passed the buffer on.
    SerializeValue(sink.Buffer(), probeIndex);
    SerializeValue(sink.Buffer(), static_cast<std::uint8_t>(powerCombined != 0));
}

void FullScanMeasurement::Deserialize(ByteView& view, const SerializeInfo& info)
{
    startFrequency = view.Read<double>();
    frequencyStep = view.Read<double>();
    pointCount = view.Read<std::uint32_t>();
    for (float& c : position)
        c = view.Read<float>();
    time = view.Read<std::int64_t>();
    std::size_t count = view.ReadCount(sizeof(float));
    // Every reader indexes the amplitudes by the point count.
    if (count != pointCount)
        ThrowDeserializationError();
    amplitudes.resize(count);
    view.ReadValues(std::span<float>(amplitudes));
    probeIndex = info.version >= 18 ? view.Read<std::int32_t>() : -1;
    powerCombined = (info.version >= 28 && !view.Empty()) ? view.Read<std::uint8_t>() : 0;
    orthogonalPhase = 0;
    UpdatePeak();
}

} // namespace qel
