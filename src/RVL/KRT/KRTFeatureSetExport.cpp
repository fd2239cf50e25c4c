/*
 * Turns a feature set into indented JSON text and writes it to a file, finishing the text before
 * the file is touched.
 */
#include "RVL/KRT/KRTFeatureSetExport.h"

#include "RVL/Filesystem/Directory.h"

#include <nlohmann/json.hpp>

namespace qel {

std::string FeatureSetExportText(const KRTFeatureSet& set)
{
    const nlohmann::ordered_json json = set;
    return json.dump(1, '\t', false, nlohmann::ordered_json::error_handler_t::strict);
}

void ExportFeatureSet(const KRTFeatureSet& set, std::string_view path)
{
    const std::string text = FeatureSetExportText(set);
    fs::WriteFile(path, text);
}

} // namespace qel
