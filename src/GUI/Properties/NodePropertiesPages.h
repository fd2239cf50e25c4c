#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

class Node;

// The pages the node properties dialog can hold, in the order it adds them.
enum class NodePropertiesPageKind
{
    Scanner,         // the S21 node's positioner
    Probes,          // a scan node's positioner: registered scanner or live tracking
    Analyzer,
    Vna,
    ReportGenerator,
    Comparison,
    Scanners,        // the root's scanner defaults
    ViewOptions,
    Description,
};

// The tab text of a page.
std::string_view NodePropertiesPageTitle(NodePropertiesPageKind kind);

// The pages a node gets, in order, from the interfaces it implements.
std::vector<NodePropertiesPageKind> ChooseNodePropertiesPages(const Node& node);

// What an emptied Name becomes: the node kind's display name, prefixed with
// "Handheld " for a positioner node whose probe is tracked by a camera.
std::string DefaultNodeName(const Node& node);

} // namespace qel
