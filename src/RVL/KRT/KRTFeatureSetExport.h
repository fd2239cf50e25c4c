#pragma once

#include "RVL/KRT/KRTFeatureSet.h"

#include <string>
#include <string_view>

namespace qel {

// The set's own JSON object, one tab per level, UTF-8 kept as it is; a
// string that is not valid UTF-8 throws the JSON library's error.
std::string FeatureSetExportText(const KRTFeatureSet& set);

// Replaces the file at path (UTF-8) with FeatureSetExportText; nothing is
// written when the text cannot be made.
void ExportFeatureSet(const KRTFeatureSet& set, std::string_view path);

} // namespace qel
