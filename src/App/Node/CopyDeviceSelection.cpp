/*
 * Casts both nodes to each interface in turn and copies a part only when both casts succeed, so
 * the parts are independent of each other and a pair with nothing in common is left unchanged.
 */
#include "App/Node/CopyDeviceSelection.h"

#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/RootNode.h"

namespace qel {

void CopyDeviceSelection(Node* node, const std::shared_ptr<Node>& source)
{
    // A missing node or source, or a node given as its own source, changes nothing.
    if (!node || !source || node == source.get())
        return;
    auto* scanner = dynamic_cast<IScannerNode*>(node);
    auto* sourceScanner = dynamic_cast<IScannerNode*>(source.get());
    if (scanner && sourceScanner) {
        scanner->scannerKey = sourceScanner->scannerKey;
        scanner->CopyScannerParameters(sourceScanner->scannerParameters.get());
        scanner->scannerKind = sourceScanner->scannerKind;
        scanner->overlay = sourceScanner->overlay;
        scanner->placement = sourceScanner->placement;
    }
    auto* analyzer = dynamic_cast<IAnalyzerNode*>(node);
    auto* sourceAnalyzer = dynamic_cast<IAnalyzerNode*>(source.get());
    if (analyzer && sourceAnalyzer) {
        analyzer->analyzerKey = sourceAnalyzer->analyzerKey;
        // The parameters are cloned, so either node can be retuned later without touching the
        // other; a source without parameters leaves the node without any.
        analyzer->SetAnalyzerParameters(sourceAnalyzer->analyzerParameters.get());
    }
    auto* root = dynamic_cast<RootNode*>(node);
    auto* sourceRoot = dynamic_cast<RootNode*>(source.get());
    if (root && sourceRoot)
        root->scannerDefaults = sourceRoot->scannerDefaults;
}

} // namespace qel
