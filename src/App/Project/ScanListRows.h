#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class Node;

// The scan list of a project page, reduced to what the 50 ms refresh decides:
// which rows go, which ids come, and what each row reads. No window toolkit
// here, so the refresh is tested and measured without one.

// The ids the list must show for the node: its entries' ids for a task node,
// its comparisons' ids for a comparison node, ascending. No value for any
// other node (and no node): the list is then left as it is.
std::optional<std::vector<std::uint64_t>> ScanListIds(const Node* node);

struct ScanListChanges
{
    // Row positions to delete, highest first, so each deletion leaves the
    // positions still to come valid.
    std::vector<std::size_t> removeRows;
    // Ids without a row, ascending: appended in this order.
    std::vector<std::uint64_t> appendIds;
};

// Brings rows (each row's id, in row order) in step with the wanted ids.
ScanListChanges PlanScanListChanges(const std::vector<std::uint64_t>& rowIds, std::vector<std::uint64_t> wanted);

using RowColour = std::array<std::uint8_t, 3>;

struct ScanRowText
{
    // False when the row's scan is gone: the texts are then left as they
    // were and only the colour is set.
    bool hasTexts = false;
    std::string description;
    std::string time;
    RowColour colour{0, 128, 0};
};

// The text colour of a scan's row by its status.
RowColour ScanStatusColour(std::int32_t status);

// The colour a row of the colour is drawn in on a list of the background,
// whose theme writes its text in `text`. The row colours were chosen for a
// light list, which draws them as they are. On a dark list each keeps its hue
// and is lightened until it reads at least 4.5:1 against the background;
// black, which has no hue, starts from the theme's text colour.
RowColour ReadableRowColour(const RowColour& colour, const RowColour& background, const RowColour& text);

// What the row of `id` reads for the node (a task node's entry or a
// comparison node's comparison).
ScanRowText MakeScanRowText(const Node& node, std::uint64_t id);

// "#{}": the first column.
std::string ScanRowLabel(std::uint64_t id);

} // namespace qel
