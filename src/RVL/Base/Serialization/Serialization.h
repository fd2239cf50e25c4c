#pragma once

// Persisted objects: byte strings, tagged objects, the type registries and
// the placeholders that keep what this build cannot read.
//
// Writing a persisted class
// -------------------------
//   class MyParameters : public ScannerParameters
//   {
//   public:
//       static constexpr std::string_view Tag = "MySP";   // fixed, never change it
//       using ISerializable::DeserializeBinary;           // keep the string overload visible
//
//       std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<MyParameters>(*this); }
//       std::string_view TypeTag() const override { return Tag; }
//       std::string SerializeBinary() const override
//       {
//           std::string out = ScannerParameters::SerializeBinary(); // base fields first
//           SerializeValue(out, m_speed);                          // numbers: little-endian
//           SerializeString(out, m_name, 200);                     // text: cut at a whole UTF-8 character
//           SerializeObject(out, m_state.get());                   // nested object: tag + body
//           return out;
//       }
//       void DeserializeBinary(ByteView& view, const SerializeInfo& info) override
//       {
//           ScannerParameters::DeserializeBinary(view, info);
//           m_speed = view.Read<float>();
//           m_name = ViewDeserializeString(view);
//           m_state = DeserializeObjectAs<ScannerState, UnknownScannerState>(view, info);
//       }
//   };
//
// Readers never check sizes themselves: every ByteView read throws
// Error "Deserialization ERROR" when the body is too short. Before allocating
// for a stored count, use view.ReadCount(elementSize) (or RequireElements),
// which refuses counts that the remaining bytes cannot hold.
//
// Registering it: one line in its .cpp, at namespace scope:
//   static const TypeRegistrar<MyParameters> registerMyParameters;
// (nodes: static const NodeRegistrar<MyNode> registerMyNode; from
// NodeRegistry.h). Why that is enough even from a static library is
// explained in TypeRegistry.h.
//
// A family with a placeholder reads its members with
// DeserializeObjectAs<Family, UnknownFamily>; the placeholder derives from
// UnknownPlaceholder<Family, UnknownFamily> (UnknownDeserialized.h) or, if the
// family base cannot be copied, from Family and IUnknownDeserialized with the
// envelope functions. Register the placeholder too, so its envelope reads
// back.

#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Base/Serialization/ISerializable.h"
#include "RVL/Base/Serialization/Serialize.h"
#include "RVL/Base/Serialization/SerializeInfo.h"
#include "RVL/Base/Serialization/TypeRegistry.h"
#include "RVL/Base/Serialization/UnknownDeserialized.h"
#include "RVL/Base/Serialization/UnknownSerializable.h"
