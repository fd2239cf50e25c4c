#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/Serialization.h"

// Every class registered anywhere in the model: its default object written
// as a tagged object reads back into the same class and writes the same
// bytes again, and every cut-short copy of those bytes is refused with the
// deserialization error instead of being read past its end.
namespace qel {
namespace {

TEST(AllRegisteredTypes, RoundTripByteForByteAndRefuseTruncation)
{
    const TypeRegistry& registry = GetTypeRegistry();
    ASSERT_GT(registry.Size(), 1u);
    for (const std::string& tag : registry.Tags()) {
        SCOPED_TRACE(tag);
        std::unique_ptr<ISerializable> prototype = registry.Find(tag)->Clone();
        ASSERT_EQ(prototype->TypeTag(), tag);
        if (auto* unknown = dynamic_cast<IUnknownDeserialized*>(prototype.get())) {
            unknown->SetTag("Stored" + tag);
            unknown->SetBody(std::string("\x00\x01\xFF", 3));
            unknown->SetVersion(19);
        }
        std::string first;
        SerializeObject(first, prototype.get());

        ByteView view(first);
        std::unique_ptr<ISerializable> read;
        ASSERT_NO_THROW(read = DeserializeObject(view, SerializeInfo()));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->TypeTag(), tag);
        EXPECT_TRUE(view.Empty());
        std::string second;
        SerializeObject(second, read.get());
        EXPECT_EQ(second, first);

        std::string cloned;
        SerializeObject(cloned, read->Clone().get());
        EXPECT_EQ(cloned, first);

        for (std::size_t n = 0; n < first.size(); ++n) {
            auto buffer = std::make_unique<char[]>(n ? n : 1);
            std::memcpy(buffer.get(), first.data(), n);
            ByteView prefix(buffer.get(), n);
            EXPECT_THROW(DeserializeObject(prefix, SerializeInfo()), Error) << n << " bytes";
        }
    }
}

} // namespace
} // namespace qel
