#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/ISerializable.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

namespace qel {

// What a placeholder keeps of a tagged object whose tag had no prototype:
// the tag, the body exactly as read, and the format version it was read
// under, so that the next save writes them back unchanged.
class IUnknownDeserialized
{
public:
    virtual ~IUnknownDeserialized() = default;

    const std::string& GetTag() const noexcept { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    const std::string& GetBody() const noexcept { return m_body; }
    void SetBody(std::string body) { m_body = std::move(body); }
    std::int32_t GetVersion() const noexcept { return m_version; }
    void SetVersion(std::int32_t version) noexcept { m_version = version; }

    // Moves tag, body and version over from another placeholder.
    void TakeStored(IUnknownDeserialized&& other) noexcept;

    // The envelope every placeholder but UnknownNode writes as its body:
    // tag and body as byte strings without limit, then the version as a
    // 32-bit signed number.
    std::string SerializeEnvelope() const;
    void DeserializeEnvelope(ByteView& view, std::source_location location = std::source_location::current());

protected:
    IUnknownDeserialized() = default;
    IUnknownDeserialized(const IUnknownDeserialized&) = default;
    IUnknownDeserialized& operator=(const IUnknownDeserialized&) = default;

private:
    std::string m_tag;
    std::string m_body;
    std::int32_t m_version = 0;
};

// The common shape of a family placeholder for families whose base class is
// copyable: Clone copies the whole object (family fields at their defaults
// and the kept envelope), the body is the envelope. The final class only
// names its tag:
//
//     class UnknownScannerState final : public UnknownPlaceholder<ScannerState, UnknownScannerState>
//     {
//     public:
//         static constexpr std::string_view Tag = "UnknownScannerState";
//     };
//
// Families whose base cannot be copied (scan data, view options) derive
// from Family and IUnknownDeserialized themselves and use the envelope
// functions above.
template <class Family, class Self>
class UnknownPlaceholder : public Family, public IUnknownDeserialized
{
public:
    using ISerializable::DeserializeBinary;

    std::unique_ptr<ISerializable> Clone() const override
    {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    std::string_view TypeTag() const override { return Self::Tag; }
    std::string SerializeBinary() const override { return SerializeEnvelope(); }
    void DeserializeBinary(ByteView& view, const SerializeInfo&) override { DeserializeEnvelope(view); }
};

} // namespace qel
