/*
 * Holds which cells of the grid to scan and turns that choice into bytes, a scan area and a new
 * scan state. The selection is a bit field: cell k = row * Columns + column is bit k % 32 of word
 * k / 32, and reading, setting, counting and storing all rely on that layout. Cells outside the
 * grid read as unselected, and setting them does nothing.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

#include <bit>

#include "RVL/Device/Scanner/Linkora/LinkoraV1State.h"

namespace qel {

static const TypeRegistrar<LinkoraV1Parameters> registerLinkoraV1Parameters;

namespace {

bool IsInGrid(int column, int row) noexcept
{
    return column >= 0 && row >= 0 && column < LinkoraV1Parameters::Columns && row < LinkoraV1Parameters::Rows;
}

} // namespace

std::unique_ptr<ISerializable> LinkoraV1Parameters::Clone() const
{
    return std::make_unique<LinkoraV1Parameters>(*this);
}

std::size_t LinkoraV1Parameters::BodySize(const SerializeInfo& info) noexcept
{
    return SelectionBytes + (info.version >= OrthogonalSinceVersion ? 1 : 0);
}

std::string LinkoraV1Parameters::SerializeBinary() const
{
    std::string out;
    out.reserve(SelectionBytes + 1);
    // Low byte first, whatever the host's order: byte 5 is bits 8 to 15 of word 1.
    for (std::size_t i = 0; i < SelectionBytes; ++i)
        out.push_back(static_cast<char>((selection[i / 4] >> (8 * (i % 4))) & 0xFFu));
    SerializeValue(out, orthogonal);
    return out;
}

void LinkoraV1Parameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    // Checked as a whole first, so a short body leaves the object untouched.
    view.Require(BodySize(info));
    for (std::size_t i = 0; i < SelectionBytes; ++i) {
        const unsigned shift = 8 * (i % 4);
        const auto byte = static_cast<std::uint32_t>(view.Read<std::uint8_t>());
        // Only the addressed byte of the word is replaced, so the bytes read before it survive.
        selection[i / 4] = (selection[i / 4] & ~(0xFFu << shift)) | (byte << shift);
    }
    orthogonal = info.version >= OrthogonalSinceVersion ? view.Read<bool>() : false;
}

bool LinkoraV1Parameters::GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const
{
    minimum = {0.0f, 0.0f, 0.0f};
    // 42 columns and 29 rows of 0.0075 each.
    maximum = {0.315f, 0.2175f, 0.0f};
    return true;
}

std::unique_ptr<ScannerState> LinkoraV1Parameters::CreateState() const
{
    auto state = std::make_unique<LinkoraV1State>();
    state->parameters = *this;
    // An orthogonal scan walks the grid twice, hence twice the count.
    state->total = CountSelectedCells() * (orthogonal ? 2 : 1);
    return state;
}

bool LinkoraV1Parameters::IsCellSelected(int column, int row) const noexcept
{
    if (!IsInGrid(column, row))
        return false;
    // Row 1, column 0 is cell 42: word 1, bit 10.
    const int k = row * Columns + column;
    return (selection[k / 32] >> (k % 32)) & 1u;
}

void LinkoraV1Parameters::SetCellSelected(int column, int row, bool selected) noexcept
{
    if (!IsInGrid(column, row))
        return;
    const int k = row * Columns + column;
    const std::uint32_t bit = 1u << (k % 32);
    if (selected)
        selection[k / 32] |= bit;
    else
        selection[k / 32] &= ~bit;
}

int LinkoraV1Parameters::CountSelectedCells() const noexcept
{
    int count = 0;
    // Stops before the last word, whose bits beyond the last cell may be set by stored data and
    // must not be counted.
    for (std::size_t w = 0; w + 1 < SelectionWords; ++w)
        count += std::popcount(selection[w]);
    // Word 38 holds cells 1216 and 1217 only.
    return count + std::popcount(selection[SelectionWords - 1] & 0x3u);
}

} // namespace qel
