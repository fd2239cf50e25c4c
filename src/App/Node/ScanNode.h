#pragma once

#include <string>

#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/TaskNode.h"

namespace qel {

// Base of the nodes that scan with a positioner and a spectrum analyzer.
// Body: scanner key (cut to 2048 bytes), scanner kind, scanner parameters,
// overlay reference, analyzer key (cut to 2048 bytes), analyzer parameters,
// then from format 24 the repeating behaviour and from 25 orthogonal power,
// one byte each.
class ScanNode : public TaskNode, public IAnalyzerNode, public IScannerNode
{
public:
    explicit ScanNode(const std::shared_ptr<Node>& parent = {});
    ScanNode(const std::shared_ptr<Node>& parent, const ScanNode& source);

    using Node::DeserializeBinary;
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
};

} // namespace qel
