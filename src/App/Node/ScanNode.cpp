/*
 * Copies, saves and restores the settings shared by the spectrum analyzer nodes. The last two
 * fields depend on the format version, so a new field belongs after them, behind its own version
 * test.
 */
#include "App/Node/ScanNode.h"

#include "RVL/Device/UnknownAnalyzerParameters.h"

namespace qel {

ScanNode::ScanNode(const std::shared_ptr<Node>& parent) : TaskNode(parent) {}

ScanNode::ScanNode(const std::shared_ptr<Node>& parent, const ScanNode& source)
    : TaskNode(parent, source), IAnalyzerNode(source), IScannerNode(source)
{
}

std::string ScanNode::SerializeBinary() const
{
    std::string out;
    out.reserve(8192);
    SerializeScannerPart(out);
    SerializeString(out, analyzerKey, MaxKeyLength);
    SerializeObject(out, analyzerParameters.get());
    SerializeValue(out, static_cast<std::uint8_t>(repeatingBehavior));
    SerializeValue(out, orthogonalPower);
    return out;
}

void ScanNode::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeScannerPart(view, info);
    analyzerKey = ViewDeserializeString(view);
    analyzerParameters = DeserializeObjectAs<AnalyzerParameters, UnknownAnalyzerParameters>(view, info);
    repeatingBehavior = RepeatingBehavior::Overwrite;
    // The version is tested first so that no byte is taken from a body that lacks this field.
    // Version 23 leaves Overwrite; version 24 with byte 1 gives PeakHold.
    if (info.version >= 24 && view.Read<std::uint8_t>() != 0)
        repeatingBehavior = RepeatingBehavior::PeakHold;
    orthogonalPower = info.version >= 25 ? view.Read<bool>() : false;
}

} // namespace qel
