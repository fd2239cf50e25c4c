#pragma once

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Graphics/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qel::cellgrid {

// The part [begin, end) of a rectangle of array indices that lies inside a
// grid; empty when nothing does. Computed in 64 bits so that extents near
// the integer limits cannot wrap into the grid.
struct IndexRange
{
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

template <class T>
std::optional<IndexRange> Clip(const GridData<T>& grid, Vector<int, 2> position, Vector<int, 2> extent)
{
    if (grid.IsEmpty())
        return std::nullopt;
    const std::int64_t x0 = std::max<std::int64_t>(position.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(position.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{position.x} + extent.x, grid.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{position.y} + extent.y, grid.height);
    if (x0 >= x1 || y0 >= y1)
        return std::nullopt;
    return IndexRange{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                      static_cast<std::int32_t>(y1)};
}

// Calls f(x, y) for every index of the rectangle that lies in the grid.
template <class T, class F>
void ForEachInRect(const GridData<T>& grid, Vector<int, 2> position, Vector<int, 2> extent, F&& f)
{
    const auto range = Clip(grid, position, extent);
    if (!range)
        return;
    for (std::int32_t y = range->y0; y < range->y1; ++y)
        for (std::int32_t x = range->x0; x < range->x1; ++x)
            f(x, y);
}

template <class T>
void FillRect(GridData<T>& grid, Vector<int, 2> position, Vector<int, 2> extent, T value)
{
    ForEachInRect(grid, position, extent, [&](std::int32_t x, std::int32_t y) { grid.At(x, y) = value; });
}

template <class T>
void ReplaceInRect(GridData<T>& grid, Vector<int, 2> position, Vector<int, 2> extent, T from, T to)
{
    ForEachInRect(grid, position, extent, [&](std::int32_t x, std::int32_t y) {
        if (grid.At(x, y) == from)
            grid.At(x, y) = to;
    });
}

template <class T>
void ReplaceAll(GridData<T>& grid, T from, T to)
{
    ReplaceInRect(grid, {0, 0}, {grid.width, grid.height}, from, to);
}

// Distance from the centre in cells, measured between cell indices in
// single precision, as the patterns are defined.
inline float CellDistance(std::int32_t x, std::int32_t y, Vector<int, 2> centre)
{
    const auto dx = static_cast<float>(std::int64_t{x} - centre.x);
    const auto dy = static_cast<float>(std::int64_t{y} - centre.y);
    return std::sqrt(dx * dx + dy * dy);
}

// Every cell closer to the centre than the radius.
template <class T>
void FillDisc(GridData<T>& grid, Vector<int, 2> centre, float radius, T value)
{
    ForEachInRect(grid, {0, 0}, {grid.width, grid.height}, [&](std::int32_t x, std::int32_t y) {
        if (CellDistance(x, y, centre) < radius)
            grid.At(x, y) = value;
    });
}

// Every cell at the radius or farther from the centre.
template <class T>
void FillOutsideDisc(GridData<T>& grid, Vector<int, 2> centre, float radius, T value)
{
    ForEachInRect(grid, {0, 0}, {grid.width, grid.height}, [&](std::int32_t x, std::int32_t y) {
        if (CellDistance(x, y, centre) >= radius)
            grid.At(x, y) = value;
    });
}

} // namespace qel::cellgrid
