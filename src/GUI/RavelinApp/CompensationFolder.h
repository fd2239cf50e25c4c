#pragma once

#include <map>
#include <string>
#include <string_view>

#include "RVL/App/Data/ProbeCompensation.h"

namespace qel {

// The folder of the working directory (the program's own, or the one given
// with --ad) from which the application loads its probe tables at start.
inline constexpr std::string_view CompensationFolderName = "compensation";

// Every file of the folder, whatever its name, as a probe compensation
// table keyed by its id; of two tables with one id the first in listing
// order stays, and both count. A file that fails is logged and skipped; a
// missing folder throws the listing's Error.
std::map<std::string, ProbeCompensation, std::less<>> LoadCompensationFolder(std::string_view folder);

// Where a scan's table could not be applied, for the words that follow the
// shared explanation.
enum class MissingCompensationUse
{
    Export,
    View,
};

// Tells the user why a scan's compensation cannot be applied, and what that
// means for the export or the view, so that both say it in the same words:
// an empty `id` is a scan that names no table, any other the table it names
// that is not loaded (with the folder tables are loaded from).
std::string MissingCompensationMessage(std::string_view id, MissingCompensationUse use);

} // namespace qel
