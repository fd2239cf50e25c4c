#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

namespace qel {

// The oldest project format whose grids this reader understands.
inline constexpr std::int32_t GridDataMinimumVersion = 10;

// A rectangular grid of cells stored row by row: cell (x, y) is element
// y * width + x. A 0 by 0 grid holds no array. Cells are plain values of one
// to a few bytes (cell states, 16-bit heights) stored little-endian.
template <class T>
class GridData
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GridData() = default;
    GridData(std::int32_t w, std::int32_t h, T fill = T{}) { Resize(w, h, fill); }
    GridData(const GridData& other) { *this = other; }
    GridData(GridData&& other) noexcept
        : width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)),
          cells(std::move(other.cells))
    {
    }
    GridData& operator=(const GridData& other)
    {
        if (this != &other) {
            std::unique_ptr<T[]> copy;
            if (other.cells) {
                copy = std::make_unique<T[]>(other.CellCount());
                std::copy_n(other.cells.get(), other.CellCount(), copy.get());
            }
            width = other.width;
            height = other.height;
            cells = std::move(copy);
        }
        return *this;
    }
    GridData& operator=(GridData&& other) noexcept
    {
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        cells = std::move(other.cells);
        return *this;
    }

    std::size_t CellCount() const noexcept
    {
        return cells ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    }
    bool IsEmpty() const noexcept { return !cells; }
    T* Data() noexcept { return cells.get(); }
    const T* Data() const noexcept { return cells.get(); }

    bool Contains(std::int32_t x, std::int32_t y) const noexcept
    {
        return cells && x >= 0 && y >= 0 && x < width && y < height;
    }
    T& At(std::int32_t x, std::int32_t y) noexcept { return cells[Index(x, y)]; }
    const T& At(std::int32_t x, std::int32_t y) const noexcept { return cells[Index(x, y)]; }

    void Fill(T value)
    {
        if (cells)
            std::fill_n(cells.get(), CellCount(), value);
    }

    // Sets the size and fills every cell; contents are never kept. 0 by 0
    // frees the array. A negative size is refused.
    void Resize(std::int32_t newWidth, std::int32_t newHeight, T fill,
                std::source_location location = std::source_location::current())
    {
        if (newWidth < 0 || newHeight < 0)
            throw Error("Grid size must not be negative", location);
        if (newWidth == 0 && newHeight == 0) {
            cells.reset();
        } else {
            auto fresh = std::make_unique<T[]>(static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight));
            std::fill_n(fresh.get(), static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight), fill);
            cells = std::move(fresh);
        }
        width = newWidth;
        height = newHeight;
    }

    // Appends the grid form: width and height (32-bit signed), then every
    // cell, row by row.
    void Serialize(std::string& out) const
    {
        SerializeValue(out, width);
        SerializeValue(out, height);
        if (!cells)
            return;
        out.reserve(out.size() + CellCount() * sizeof(T));
        for (std::size_t i = 0; i < CellCount(); ++i)
            WriteCell(out, cells[i]);
    }

    // Reads the grid form. Formats older than version 10 are refused; a
    // negative size or a cell count beyond the bytes left is malformed and
    // is rejected before anything is allocated. On failure the grid keeps
    // its previous contents.
    void Deserialize(ByteView& view, const SerializeInfo& info,
                     std::source_location location = std::source_location::current())
    {
        if (info.version < GridDataMinimumVersion)
            throw Error("Project format is outdated", location);
        auto newWidth = view.Read<std::int32_t>(location);
        auto newHeight = view.Read<std::int32_t>(location);
        if (newWidth < 0 || newHeight < 0)
            ThrowDeserializationError(location);
        std::unique_ptr<T[]> fresh;
        if (newWidth != 0 || newHeight != 0) {
            std::size_t count = static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight);
            view.RequireElements(count, sizeof(T), location);
            fresh = std::make_unique<T[]>(count);
            for (std::size_t i = 0; i < count; ++i)
                fresh[i] = ReadCell(view, location);
        }
        width = newWidth;
        height = newHeight;
        cells = std::move(fresh);
    }

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<T[]> cells;

private:
    std::size_t Index(std::int32_t x, std::int32_t y) const noexcept
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    }

    static void WriteCell(std::string& out, const T& cell)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            SerializeValue(out, cell);
        } else {
            out.append(reinterpret_cast<const char*>(&cell), sizeof(T));
        }
    }
    static T ReadCell(ByteView& view, std::source_location location)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            return view.Read<T>(location);
        } else {
            T cell;
            view.ReadBytes(&cell, sizeof(T), location);
            return cell;
        }
    }
};

} // namespace qel
