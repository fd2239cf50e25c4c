#pragma once

#include <functional>

class wxWindow;

namespace qel {

class Node;

// A page of the node properties dialog that another window of the
// application provides: the positioner pages ("Scanner", "Probes", the
// root's "Scanners"), "Comparison" and "Report Generator". The dialog asks
// the factory registered for the page's kind (NodePropertiesDialog::
// RegisterPage) whenever a node gets that page; without a factory the page
// is absent.
//
// The dialog calls ApplyToNode at the page's fixed step of its Apply:
//   Scanners          with the IApplyable pages, in page order, before any
//                     node setting is written;
//   Scanner, Probes   after the peak-hold flag and before the analyzer: the
//                     node's whole positioner part (probe mode, scanner key,
//                     scanner properties, interleave mode);
//   Report Generator  after the analyzer and network analyzer;
//   Comparison        after the report, before the name.
// The default name of an emptied Name is taken after these steps, so it
// follows the probe mode the positioner page wrote.
class INodePropertiesPage
{
public:
    virtual ~INodePropertiesPage() = default;

    // The page's window, created as a child of the context's parent; the
    // dialog's window tree owns it. The page object is that window or is
    // owned by it: the dialog deletes nothing but the window.
    virtual wxWindow* GetWindow() = 0;
    // Writes the page's edits into the node. Never called after Cancel.
    virtual void ApplyToNode(Node& node) = 0;
    // Whether OK may be pressed now; the dialog asks on every UI update.
    virtual bool AllowsOk() const { return true; }
};

// What a page factory gets.
struct NodePropertiesPageContext
{
    wxWindow* parent = nullptr; // the dialog's book control
    Node* node = nullptr;       // never null for a factory
    bool readOnly = false;      // the dialog disables the page itself
    // Applies the whole dialog and ends it with return code 0, as a page
    // does that finishes the edit itself (a generated comparison).
    std::function<void()> applyAndClose;
};

// Creates the page, or returns null to leave it out for this node.
using NodePropertiesPageFactory = std::function<INodePropertiesPage*(const NodePropertiesPageContext&)>;

} // namespace qel
