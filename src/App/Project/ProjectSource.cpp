/*
 * Feeds a parser bytes from front to back through a window, which is either the caller's whole
 * memory or the filled part of a reused buffer. Take and the count readers draw on the window, and
 * Fill refills it from the file when it runs short. What is left is the window plus the unread
 * bytes, and requests are checked against that sum.
 */
#include "App/Project/ProjectSource.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "RVL/Base/Error.h"
#include "RVL/Filesystem/File.h"

namespace qel {

namespace {

// What one read from the file asks for at least: small fields come from the
// buffer, large bodies are read in one piece.
constexpr std::size_t ReadChunk = 1 << 20;

} // namespace

ProjectSource::ProjectSource(std::string_view bytes) : m_window(bytes) {}

ProjectSource::ProjectSource(File& file, std::uint64_t size) : m_unread(size), m_file(&file) {}

ProjectSource::~ProjectSource() = default;

void ProjectSource::Fill(std::size_t count, std::source_location location)
{
    // For a source in memory nothing is unread, so the two checks here either throw or return and
    // the null file is never touched.
    if (count > Remaining())
        ThrowDeserializationError(location);
    const std::size_t kept = m_window.Remaining();
    if (count <= kept)
        return;
    // Read what was asked and, unless that is a large body, a chunk more.
    const std::uint64_t wanted = std::max<std::uint64_t>(count, std::min<std::uint64_t>(kept + m_unread, ReadChunk));
    // With 10 bytes kept and 3 MiB unread, a request for 20 bytes makes this 1 MiB in total, while
    // a request for 2 MiB gets exactly that.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kept + m_unread));
    if (size > m_capacity) {
        auto grown = std::make_unique_for_overwrite<char[]>(size);
        if (kept != 0)
            std::memcpy(grown.get(), m_window.Data(), kept);
        // The window still points into the old buffer, so the kept bytes must be copied before
        // this frees it.
        m_buffer = std::move(grown);
        m_capacity = size;
    } else if (kept != 0) {
        std::memmove(m_buffer.get(), m_window.Data(), kept);
    }
    std::size_t filled = kept;
    while (filled < size) {
        std::size_t got = 0;
        try {
            got = m_file->Read(m_buffer.get() + filled, size - filled, location);
        } catch (const Error& e) {
            throw FileReadError(e);
        }
        if (got == 0) {
            // The file became shorter while it was read.
            m_unread = 0;
            m_window = ByteView(m_buffer.get(), filled);
            ThrowDeserializationError(location);
        }
        filled += got;
    }
    m_unread -= filled - kept;
    m_window = ByteView(m_buffer.get(), filled);
}

std::string_view ProjectSource::Take(std::size_t count, std::source_location location)
{
    if (m_window.Remaining() < count)
        Fill(count, location);
    return m_window.Take(count, location);
}

void ProjectSource::Skip(std::uint64_t count, std::source_location location)
{
    if (count > Remaining())
        ThrowDeserializationError(location);
    const std::size_t inWindow = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_window.Remaining()));
    m_window.Skip(inWindow, location);
    count -= inWindow;
    // File bytes are read and dropped in steps of at most 1 MiB, so a long skip doesn't grow the
    // buffer to its own length.
    while (count > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, ReadChunk));
        Take(step, location);
        count -= step;
    }
}

void ProjectSource::RequireElements(std::size_t count, std::size_t elementSize, std::source_location location) const
{
    // Dividing first catches a product that would wrap round to a small number and pass the next
    // check.
    if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize)
        ThrowDeserializationError(location);
    if (count * elementSize > Remaining())
        ThrowDeserializationError(location);
}

std::size_t ProjectSource::ReadCount(std::size_t elementSize, std::source_location location)
{
    auto count = static_cast<std::size_t>(Read<std::uint32_t>(location));
    RequireElements(count, elementSize, location);
    return count;
}

std::size_t ProjectSource::ReadSignedCount(std::size_t elementSize, std::source_location location)
{
    auto count = Read<std::int32_t>(location);
    // A cast would turn -1 into a huge count, so negatives are refused first.
    if (count < 0)
        ThrowDeserializationError(location);
    RequireElements(static_cast<std::size_t>(count), elementSize, location);
    return static_cast<std::size_t>(count);
}

bool ProjectSource::SkipPast(std::string_view needle)
{
    for (;;) {
        const std::string_view window = m_window.AsStringView();
        const std::size_t at = window.find(needle);
        if (at != std::string_view::npos) {
            m_window.Skip(at + needle.size());
            return true;
        }
        if (m_unread == 0) {
            m_window.Skip(window.size());
            return false;
        }
        // Keep the tail that may hold the start of the needle.
        const std::size_t keep = std::min(window.size(), needle.size() - 1);
        m_window.Skip(window.size() - keep);
        // Asks for one byte beyond the kept tail, so each round makes progress: a 16-byte needle
        // keeps up to 15 bytes and finds a match split across two reads.
        Fill(keep + 1, std::source_location::current());
    }
}

} // namespace qel
