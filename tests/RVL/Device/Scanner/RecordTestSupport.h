#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Device/UnknownScannerState.h"

namespace qel::test {

// The tagged object as the project writer stores it.
inline std::string Tagged(const ISerializable& record)
{
    std::string out;
    SerializeObject(out, &record);
    return out;
}

// Reads one tagged object through the type registry, as the project reader
// does, and checks that the whole encoding was consumed.
template <class Family, class Placeholder>
std::unique_ptr<Family> ReadTagged(std::string_view bytes, std::int32_t version = ProjectFormatVersion)
{
    ByteView view(bytes);
    SerializeInfo info(version);
    auto record = DeserializeObjectAs<Family, Placeholder>(view, info);
    EXPECT_TRUE(view.Empty());
    return record;
}

inline std::unique_ptr<ScannerParameters> ReadParameters(std::string_view bytes,
                                                         std::int32_t version = ProjectFormatVersion)
{
    return ReadTagged<ScannerParameters, UnknownScannerParameters>(bytes, version);
}

inline std::unique_ptr<ScannerState> ReadState(std::string_view bytes, std::int32_t version = ProjectFormatVersion)
{
    return ReadTagged<ScannerState, UnknownScannerState>(bytes, version);
}

// Reads `body` into a fresh copy of `prototype` through the byte-view form;
// returns the bytes consumed.
inline std::size_t ReadBody(const ISerializable& prototype, std::string_view body,
                            std::int32_t version = ProjectFormatVersion,
                            std::unique_ptr<ISerializable>* result = nullptr)
{
    auto record = prototype.Clone();
    ByteView view(body);
    record->DeserializeBinary(view, SerializeInfo(version));
    if (result)
        *result = std::move(record);
    return body.size() - view.Remaining();
}

// Feeds every prefix of `body` shorter than the whole to a fresh copy of
// `prototype`; `refused(n)` says whether a prefix of n bytes must be refused
// (with Error), otherwise it must load. Log output of the refusals is kept
// out of the test log.
inline void ExpectPrefixes(const ISerializable& prototype, std::string_view body, std::int32_t version,
                           const std::function<bool(std::size_t)>& refused)
{
    LogCapture quiet;
    for (std::size_t n = 0; n < body.size(); ++n) {
        // An allocation of exactly n bytes, so that ASan sees any overread.
        auto buffer = std::make_unique<char[]>(n);
        std::copy_n(body.data(), n, buffer.get());
        const std::string_view prefix(buffer.get(), n);
        if (refused(n))
            EXPECT_THROW(ReadBody(prototype, prefix, version), Error) << "prefix of " << n << " bytes";
        else
            EXPECT_NO_THROW(ReadBody(prototype, prefix, version)) << "prefix of " << n << " bytes";
    }
}

inline void ExpectEveryPrefixRefused(const ISerializable& prototype, std::string_view body,
                                     std::int32_t version = ProjectFormatVersion)
{
    ExpectPrefixes(prototype, body, version, [](std::size_t) { return true; });
}

} // namespace qel::test
