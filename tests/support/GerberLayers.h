#pragma once

// Generated Gerber layers in the shapes that board tools write: long runs of
// short copper strokes, pad fields, arcs, and plane layers whose regions,
// blocks, macros and attributes the reader skips. Deterministic, so tests can
// pin what they draw and benchmarks can compare runs.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace qel::test {

enum class GerberLayerKind
{
    Traces, // D01 runs with circle apertures, a few vias
    Pads,   // flashes of circles (some with holes) and polygons
    Arcs,   // G02/G03 strokes mixed with lines
    Planes, // regions, step-and-repeat, aperture blocks, macros, attributes, comments
};

inline const char* GerberLayerName(GerberLayerKind kind)
{
    switch (kind)
    {
    case GerberLayerKind::Traces:
        return "traces";
    case GerberLayerKind::Pads:
        return "pads";
    case GerberLayerKind::Arcs:
        return "arcs";
    case GerberLayerKind::Planes:
        return "planes";
    }
    return "?";
}

namespace gerber_layers_detail {

// Small linear congruential generator: the same layer on every platform.
class Lcg
{
public:
    std::uint32_t Next(std::uint32_t bound)
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_ = 0x5eed;
};

inline void Header(std::string& text, GerberLayerKind kind)
{
    text += fmt::format("G04 generated {} layer*\n", GerberLayerName(kind));
    text += "%TF.GenerationSoftware,Ravelin,bench,1.0*%\n%TF.FileFunction,Copper,L1,Top*%\n";
    text += "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\n";
    text += "%TA.AperFunction,Conductor*%\n%ADD10C,0.150000*%\n%ADD11C,0.254000*%\n%TD*%\n";
    text += "%TA.AperFunction,ViaPad*%\n%ADD12C,0.600000X0.300000*%\n%TD*%\n";
    text += "%ADD13P,1.000000X8X22*%\n%ADD14R,1.000000X0.600000*%\n%ADD15O,1.200000X0.800000*%\n";
    text += "%ADD16P,0.800000X6X0X0.350000*%\n";
    text += "%AMTHERMAL*0 thermal relief*7,0,0,1.2,0.9,0.2,45*%\n%ADD20THERMAL*%\n";
    text += "%AMROUNDRECT*21,1,$1,$2-2x$3,0,0,0*1,1,$3+$3,-$1/2+$3,$2/2-$3*%\n%ADD21ROUNDRECT,1.0X0.6X0.1*%\n";
}

} // namespace gerber_layers_detail

// A layer of at least minimumBytes (ended by "M02*").
inline std::string MakeGerberLayer(GerberLayerKind kind, std::size_t minimumBytes)
{
    using gerber_layers_detail::Lcg;
    std::string text;
    text.reserve(minimumBytes + 4096);
    gerber_layers_detail::Header(text, kind);
    Lcg random;
    int x = 10'000'000;
    int y = 10'000'000;
    auto step = [&](int spread) {
        x += static_cast<int>(random.Next(2 * spread + 1)) - spread;
        y += static_cast<int>(random.Next(2 * spread + 1)) - spread;
    };
    for (int block = 0; text.size() < minimumBytes; ++block)
    {
        switch (kind)
        {
        case GerberLayerKind::Traces:
            text += fmt::format("%TO.N,NET{}*%\nD{}*\nG01*\nX{}Y{}D02*\n", block % 97, 10 + block % 2, x, y);
            for (int i = 0, n = 8 + static_cast<int>(random.Next(24)); i < n; ++i)
            {
                step(400'000);
                // Board tools leave out a coordinate that did not change.
                if (random.Next(6) == 0)
                    text += fmt::format("X{}D01*\n", x);
                else
                    text += fmt::format("X{}Y{}D01*\n", x, y);
            }
            text += fmt::format("%TD*%\nD12*\nX{}Y{}D03*\n", x, y);
            break;
        case GerberLayerKind::Pads:
            text += fmt::format("D{}*\n", 12 + block % 5);
            for (int i = 0; i < 16; ++i)
            {
                step(1'500'000);
                text += fmt::format("X{}Y{}D03*\n", x, y);
            }
            break;
        case GerberLayerKind::Arcs:
            text += fmt::format("D11*\nG01*\nX{}Y{}D02*\n", x, y);
            for (int i = 0; i < 6; ++i)
            {
                step(300'000);
                text += fmt::format("X{}Y{}D01*\n", x, y);
                const int r = 100'000 + static_cast<int>(random.Next(400'000));
                text += fmt::format("G0{}*\nX{}Y{}I{}J0D01*\nG01*\n", 2 + i % 2, x + 2 * r, y, r);
                x += 2 * r;
            }
            break;
        case GerberLayerKind::Planes:
            text += fmt::format("G04 pour {} of the ground plane*\n%LPD*%\nG36*\nX{}Y{}D02*\nG01*\n", block, x, y);
            for (int i = 0; i < 40; ++i)
            {
                step(500'000);
                text += fmt::format("X{}Y{}D01*\n", x, y);
            }
            text += "G37*\n%LPC*%\n";
            if (block % 4 == 0)
                text += fmt::format("%SRX3Y2I2.54J2.54*%\nD13*\nX{}Y{}D03*\n%SR*%\n", x, y);
            if (block % 4 == 1)
                text += fmt::format("%ABD30*%\nD10*\nX0Y0D02*\nX{}Y0D01*\n%AB*%\n", 500'000 + block);
            text += fmt::format("%LPD*%\nD10*\nX{}Y{}D02*\nX{}Y{}D01*\nD16*\nX{}Y{}D03*\n", x, y, x + 700'000, y,
                                x, y + 900'000);
            break;
        }
    }
    text += "M02*\n";
    return text;
}

} // namespace qel::test
