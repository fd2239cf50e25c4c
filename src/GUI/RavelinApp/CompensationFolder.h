#pragma once

#include <map>
#include <string>
#include <string_view>

#include "RVL/App/Data/ProbeCompensation.h"

namespace qel {

// Every file of the folder, whatever its name, as a probe compensation
// table keyed by its id; of two tables with one id the first in listing
// order stays, and both count. A file that fails is logged and skipped; a
// missing folder throws the listing's Error.
std::map<std::string, ProbeCompensation, std::less<>> LoadCompensationFolder(std::string_view folder);

} // namespace qel
