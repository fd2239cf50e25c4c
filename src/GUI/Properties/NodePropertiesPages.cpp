/*
 * Decides which tabs a node's property sheet shows, what each is called, and which name a node
 * falls back to. The choice rests on dynamic casts to the interfaces and node classes, so a node
 * that matches several of them gets several pages. The order of the pushes is the order of the
 * tabs.
 */
#include "GUI/Properties/NodePropertiesPages.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/IVnaNode.h"
#include "App/Node/Node.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"

#include <fmt/format.h>

namespace qel {

std::string_view NodePropertiesPageTitle(NodePropertiesPageKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added without a title.
    switch (kind)
    {
    case NodePropertiesPageKind::Scanner:
        return "Scanner";
    case NodePropertiesPageKind::Probes:
        return "Probes";
    case NodePropertiesPageKind::Analyzer:
        return "Analyzer";
    case NodePropertiesPageKind::Vna:
        return "Vector Network Analyzer";
    case NodePropertiesPageKind::ReportGenerator:
        return "Report Generator";
    case NodePropertiesPageKind::Comparison:
        return "Comparison";
    case NodePropertiesPageKind::Scanners:
        return "Scanners";
    case NodePropertiesPageKind::ViewOptions:
        return "View Options";
    case NodePropertiesPageKind::Description:
        return "Description";
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return {};
}

std::vector<NodePropertiesPageKind> ChooseNodePropertiesPages(const Node& node)
{
    std::vector<NodePropertiesPageKind> pages;
    const bool scanner = dynamic_cast<const IScannerNode*>(&node) != nullptr;
    const bool vna = dynamic_cast<const IVnaNode*>(&node) != nullptr;
    // A positioner gets one of the two pages, not both. A node that is scanner and VNA and nothing
    // else ends up with Scanner, Vna, Description; one that is only a scanner gets Probes,
    // ViewOptions, Description.
    if (scanner)
        pages.push_back(vna ? NodePropertiesPageKind::Scanner : NodePropertiesPageKind::Probes);
    if (dynamic_cast<const IAnalyzerNode*>(&node))
        pages.push_back(NodePropertiesPageKind::Analyzer);
    if (vna)
        pages.push_back(NodePropertiesPageKind::Vna);
    if (dynamic_cast<const ReportGeneratorNode*>(&node))
        pages.push_back(NodePropertiesPageKind::ReportGenerator);
    if (dynamic_cast<const ComparisonNode*>(&node))
        pages.push_back(NodePropertiesPageKind::Comparison);
    if (dynamic_cast<const RootNode*>(&node))
        pages.push_back(NodePropertiesPageKind::Scanners);
    if (!vna)
        pages.push_back(NodePropertiesPageKind::ViewOptions);
    // Added without a condition, so the list is never empty.
    pages.push_back(NodePropertiesPageKind::Description);
    return pages;
}

std::string DefaultNodeName(const Node& node)
{
    const auto* scanner = dynamic_cast<const IScannerNode*>(&node);
    if (scanner && scanner->scannerKind == ScannerKind::LiveTracking)
        return fmt::format("Handheld {}", node.GetDisplayName());
    return std::string(node.GetDisplayName());
}

} // namespace qel
