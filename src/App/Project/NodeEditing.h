#pragma once

#include <memory>

namespace qel {

class IScanData;
class Node;

// The node menu's edits of a project tree, on the model alone; the project
// page mirrors each in its tree control.

// A copy of `source` with its own settings but without children or entries,
// appended to `parent`'s children. References to overlays that are not
// overlays of `parent`'s project (a node cut or copied from another page) are
// dropped, since the file could not name them; the placement stays.
std::shared_ptr<Node> PasteNode(const Node& source, const std::shared_ptr<Node>& parent);

// PasteNode of the node beside itself (same parent, appended last). Null for
// a node without a parent: the project's root has no place for a twin.
std::shared_ptr<Node> DuplicateNode(const std::shared_ptr<Node>& node);

// Takes the node out of its parent's children. The branch then belongs to no
// project and records no tree item, so a task still running on one of its
// nodes, or the clipboard holding it, never reaches a page or a tree item
// that is gone. False, and nothing changed, for a node without a parent.
bool DetachNode(const std::shared_ptr<Node>& node);

// A new child's devices: a node that chooses a registered positioner whose
// key names no connected one takes the key of the first connected positioner
// in key order; an analyzer node likewise with analyzers. A key stays when
// nothing of the kind is connected. A live-tracking node's key names a
// camera, not a positioner, and stays.
void ChooseConnectedDevices(Node& node);

enum class CopyScanSettingsResult
{
    Copied,
    // The scan stored no settings to copy, or the node cannot take them.
    NoStoredSettings,
    // Scan data of a kind that keeps no settings.
    NotAvailable,
};

// Gives the node the device settings a scan was made with: analyzer and
// scanner parameters of a spectrum-analyzer scan into a scan node, VNA and
// scanner parameters of a sweep into an S21 node.
CopyScanSettingsResult CopyScanSettingsToNode(Node& node, const IScanData& data);

} // namespace qel
