#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/Overlay.h"
#include "RVL/App/Data/ScanDataEntry.h"
#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

namespace qel {

class ByteSink;
class IProjectPanel;
class Node;
class ProjectSource;
class RootNode;

// One open project: the node tree under its root, the board overlays, the
// scan id and overlay id counters, the file it lives in and whether it has
// unsaved changes. Used on the GUI thread; the counters are atomic so ids
// stay unique whichever thread asks. A project is moved, never copied.
//
// The ".rvl" file: "QEL", two line feeds, a text header, a 16-byte format
// signature, the format version byte, the product variant, the overlays
// (id and tagged object each), the next overlay id and a "PROJ" chunk with
// the next scan id, "NODE" and the root's node record.
class Project
{
public:
    // The product variant bits this build writes and accepts.
    static constexpr std::int32_t ProductVariant = 1;
    // Deeper node records than this are taken for a damaged file: no tree a
    // user builds comes near it, and it bounds the reader's recursion.
    static constexpr std::size_t MaxNodeDepth = 256;
    // What follows the text header: a reader finds the binary part by it.
    static constexpr std::array<unsigned char, 16> FormatSignature{0xA5, 0xB8, 0x8B, 0xE9, 0x68, 0xF4, 0x7F, 0x5B,
                                                                  0x3D, 0xEF, 0x94, 0xF7, 0x44, 0x72, 0x78, 0x3F};

    Project();
    Project(Project&& other) noexcept;
    Project& operator=(Project&& other) noexcept;
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project();

    const std::shared_ptr<RootNode>& GetRoot() const noexcept { return m_root; }
    const std::string& GetFileName() const noexcept { return m_fileName; }

    // Post-increments the counters atomically.
    std::uint64_t NextScanId() noexcept { return m_nextScanId.fetch_add(1); }
    std::int32_t NextOverlayId() noexcept { return m_nextOverlayId.fetch_add(1); }
    std::uint64_t PeekNextScanId() const noexcept { return m_nextScanId.load(); }
    std::int32_t PeekNextOverlayId() const noexcept { return m_nextOverlayId.load(); }

    // Gives the overlay the next overlay id and appends it to the list.
    void AddOverlay(std::shared_ptr<Overlay> overlay);

    // The whole project file.
    std::string SerializeBinary() const;
    // The project file into the sink, piece by piece.
    void Write(ByteSink& sink) const;
    // Reads a whole file into this project; throws Error when it is refused.
    void DeserializeBinary(std::string_view bytes);
    // The same from a source that may read the file as it goes.
    void Read(ProjectSource& source);
    // The readers of the two chunks, from the source positioned after the
    // tag.
    void DeserializeBinaryPROJ(ProjectSource& source, const SerializeInfo& info);
    void DeserializeBinaryMESG(ProjectSource& source, const SerializeInfo& info);

    // Appends the node's record, children included.
    static void SerializeNode(std::string& out, const Node& node);
    static std::string SerializeNode(const std::shared_ptr<Node>& node);
    // Reads one node record, children included.
    std::shared_ptr<Node> DeserializeNode(ProjectSource& source, const SerializeInfo& info, std::size_t depth = 0);

    // True when the file was read; otherwise the user has been told why.
    bool Load(std::string_view fileName);
    // True when the project is in its file. The previous file stays intact
    // until the new one is complete on disk.
    bool Save();
    // Asks for a file name, then saves. The project takes the name only once
    // it is saved under it.
    bool SaveAs();
    // Asks whether to save unsaved changes. True when the caller may go on:
    // the project was not modified, the user chose No, or it was saved.
    bool AskSaveChanges();

    // The entry with that scan id anywhere in the tree, or null.
    std::shared_ptr<ScanDataEntry> FindScanDataEntry(std::uint64_t scanId) const;
    // Removes the overlay (this very object) and every reference to it.
    bool RemoveOverlay(const std::shared_ptr<Overlay>& overlay);
    // Clears the references to the overlay in the node and its descendants;
    // returns how many were cleared.
    static std::size_t RemoveOverlayReferences(const std::shared_ptr<Node>& node, const std::shared_ptr<Overlay>& overlay);
    static void ShowDisabledNotice();

    // The page that shows this project, or null. Not owned: the page sets it
    // when it takes the project and clears it before it goes.
    void SetPanel(IProjectPanel* panel) noexcept { m_panel = panel; }
    IProjectPanel* GetPanel() const noexcept { return m_panel; }

    // The project's overlays, each with its id.
    OverlayList overlays;
    // Set by whoever changes the project; cleared by a successful save.
    bool modified = false;

private:
    void AdoptTree();
    // Writes the project to the file and clears the modified flag; false
    // after telling the user why not.
    bool SaveTo(const std::string& fileName);

    std::string m_fileName;
    std::shared_ptr<RootNode> m_root;
    std::atomic<std::uint64_t> m_nextScanId{1};
    std::atomic<std::int32_t> m_nextOverlayId{0};
    IProjectPanel* m_panel = nullptr;
};

} // namespace qel
