/*
 * Holds a project's node tree, overlays and id counters, and moves them to and from a binary file.
 * Writing goes through a ByteSink, depth first from the root; reading takes the same fields in the
 * same order from a ProjectSource, so the two sides must change together. Records with an
 * unregistered node tag are kept and written back. Nodes point back at their project, so
 * construction, moves and loading adopt the tree, and destruction releases it. Load and the save
 * methods turn exceptions into messages and a bool.
 */
#include "App/Project/Project.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "App/Node/IScannerNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/TaskNode.h"
#include "App/Node/UnknownNode.h"
#include "App/Project/AtomicFile.h"
#include "App/Project/ProjectSource.h"
#include "App/Project/ProjectUi.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/UnknownDataViewOptions.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Base/Serialization/ByteSink.h"
#include "RVL/Base/Serialization/Serialize.h"
#include "RVL/Filesystem/File.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

constexpr std::string_view Magic = "QEL";
constexpr std::uint32_t MaxNameLength = 200;
constexpr std::uint32_t MaxDescriptionLength = 10000;
// An overlay record: its id and an empty tagged object at least.
constexpr std::size_t MinimumOverlayRecordSize = 4 + 8;
// An entry: its id and two empty tagged objects at least.
constexpr std::size_t MinimumEntrySize = 4 + 8 + 8;
// A node record: four byte strings and two counts at least.
constexpr std::size_t MinimumNodeRecordSize = 4 * 4 + 4 + 4;

constexpr std::string_view CorruptedMessage = "The project is corrupted.";

std::string_view SignatureView()
{
    return {reinterpret_cast<const char*>(Project::FormatSignature.data()), Project::FormatSignature.size()};
}

std::string FileStem(const std::string& fileName)
{
    return std::filesystem::path(fileName).stem().string();
}

// The caller holds the entries lock when a task owns the map. View options come before data, as
// DeserializeNode reads them, and a null entry is passed on as two null objects so that the count
// still fits. Ids take 32 bits in the file and are widened again on reading.
void WriteEntries(ByteSink& sink, const ScanDataEntries& entries)
{
    SerializeValue(sink.Buffer(), static_cast<std::int32_t>(entries.size()));
    for (const auto& [id, entry] : entries) {
        SerializeValue(sink.Buffer(), static_cast<std::uint32_t>(id));
        SerializeObject(sink, entry ? entry->viewOptions.get() : nullptr);
        SerializeObject(sink, entry ? entry->data.get() : nullptr);
        sink.Checkpoint();
    }
}

// A record is name, description, type tag, body, entries, child count and then the children's
// records, nested in place. The counts are signed 32-bit numbers.
void WriteNode(ByteSink& sink, const Node& node)
{
    SerializeString(sink.Buffer(), node.GetName(), MaxNameLength);
    SerializeString(sink.Buffer(), node.GetDescription(), MaxDescriptionLength);
    if (const auto* unknown = dynamic_cast<const UnknownNode*>(&node)) {
        // Written back as it was read, under its own tag.
        SerializeBytes(sink.Buffer(), unknown->GetRecordTag());
        SerializeBytes(sink.Buffer(), unknown->GetBody());
        WriteEntries(sink, unknown->entries);
    } else {
        SerializeBytes(sink.Buffer(), node.TypeTag());
        SerializeBytes(sink.Buffer(), node.SerializeBinary());
        if (const auto* task = dynamic_cast<const TaskNode*>(&node)) {
            // Held for the whole write of the entries, so that no holder of the exclusive lock
            // changes the map under the loop.
            std::shared_lock lock(task->GetEntriesLock());
            WriteEntries(sink, task->GetEntries());
        } else {
            SerializeValue(sink.Buffer(), std::int32_t{0});
        }
    }
    sink.Checkpoint();
    SerializeValue(sink.Buffer(), static_cast<std::int32_t>(node.GetChildCount()));
    for (const auto& child : node.GetChildren())
        WriteNode(sink, *child);
}

// One tagged object read from the source; its body is read in place.
template <class Family, class Placeholder>
std::unique_ptr<Family> ReadObject(ProjectSource& source, const SerializeInfo& info)
{
    // The tag is copied because the source is read again before it is used; nothing more is read
    // between taking the body and parsing it, so a view is enough there.
    const std::string tag(source.Take(source.Read<std::uint32_t>()));
    const std::string_view body = source.Take(source.Read<std::uint32_t>());
    return AsFamily<Family, Placeholder>(DeserializeTaggedObject(tag, body, info));
}

std::string ReadString(ProjectSource& source)
{
    return std::string(source.Take(source.Read<std::uint32_t>()));
}

// Messages of the file that follow each other are shown together, once: a
// file of many message chunks must not open a box for each.
class MessageBatch
{
public:
    // Beyond this much text, further messages are only counted.
    static constexpr std::size_t MaxShownText = 64 * 1024;

    void Add(std::string message)
    {
        // The first message is kept whatever its length. After that the joining newline counts
        // too: with 65000 characters held, one of 535 still fits the 65536, one of 536 is only
        // counted. A shorter one that comes later can still be added.
        if (m_count != 0 && m_text.size() + 1 + message.size() > MaxShownText) {
            ++m_unshown;
        } else {
            if (m_count != 0)
                m_text += '\n';
            m_text += message;
        }
        ++m_count;
    }

    void Show()
    {
        if (m_count == 0)
            return;
        std::string text = fmt::format("A message was included with this project:\n{}", m_text);
        if (m_unshown != 0)
            text += fmt::format("\n... and {} more messages.", m_unshown);
        // Emptied before the message goes out: should showing it throw inside Read's loop, the
        // Show in the catch block there finds nothing to repeat.
        m_text.clear();
        m_count = 0;
        m_unshown = 0;
        ShowProjectFileMessage(text);
    }

private:
    std::string m_text;
    std::size_t m_count = 0;
    std::size_t m_unshown = 0;
};

} // namespace

Project::Project() : m_root(std::make_shared<RootNode>())
{
    m_root->SetName("Project");
    AdoptTree();
}

// The nodes hold the project's address, so the moved tree has to be adopted anew. The other
// project is left without root and panel, which its destructor allows for.
Project::Project(Project&& other) noexcept
    : overlays(std::move(other.overlays)), m_fileName(std::move(other.m_fileName)), m_root(std::move(other.m_root)),
      m_nextScanId(other.m_nextScanId.load()), m_nextOverlayId(other.m_nextOverlayId.load()),
      m_panel(std::exchange(other.m_panel, nullptr))
{
    AdoptTree();
}

Project& Project::operator=(Project&& other) noexcept
{
    if (this != &other) {
        // The tree being replaced may live on in tasks or the node
        // clipboard: it no longer belongs to this project.
        if (m_root)
            m_root->SetProject(nullptr);
        overlays = std::move(other.overlays);
        m_fileName = std::move(other.m_fileName);
        m_root = std::move(other.m_root);
        m_nextScanId = other.m_nextScanId.load();
        m_nextOverlayId = other.m_nextOverlayId.load();
        m_panel = std::exchange(other.m_panel, nullptr);
        AdoptTree();
    }
    return *this;
}

Project::~Project()
{
    // Running tasks and the node clipboard may keep nodes of this tree alive;
    // they must find no project (and so no page) rather than a freed one.
    if (m_root)
        m_root->SetProject(nullptr);
    m_panel = nullptr;
}

void Project::AdoptTree()
{
    if (m_root)
        m_root->SetProject(this);
}

void Project::AddOverlay(std::shared_ptr<Overlay> overlay)
{
    // The overlay, which must not be null, gets a fresh id whatever it carried before.
    overlay->SetId(NextOverlayId());
    overlays.push_back(std::move(overlay));
}

// ---- writing ---------------------------------------------------------------

std::string Project::SerializeBinary() const
{
    std::string out;
    out.reserve(1048576);
    StringSink sink(out);
    Write(sink);
    return out;
}

// Lays out the file: magic, readable header, signature, version, variant, overlays, the overlay
// counter, then the tree under its "PROJ" tag. The project needs a root here, so one that was
// moved from cannot be written.
void Project::Write(ByteSink& sink) const
{
    std::string& out = sink.Buffer();
    out.append(Magic);
    out.append("\n\n");
    // The reader skips this text up to the signature and takes the version from the byte after it,
    // so the wording can change as long as it does not contain the signature.
    out.append(fmt::format("Application: {}\nDeveloper: QEL Technologies\nProject Format : {}\n"
                           "Platform: Windows\nArchitecture: x86-64\n\n",
                           GetProductName(), ProjectFormatVersion));
    out.append(SignatureView());
    SerializeValue(out, static_cast<std::uint8_t>(ProjectFormatVersion));
    SerializeValue(out, ProductVariant);
    SerializeValue(out, static_cast<std::uint32_t>(overlays.size()));
    for (const auto& overlay : overlays) {
        // A null overlay goes out under the id -1, and the reader then skips it as a record
        // without an object.
        SerializeValue(sink.Buffer(), overlay ? overlay->GetId() : -1);
        SerializeObject(sink, overlay.get());
        sink.Checkpoint();
    }
    SerializeValue(sink.Buffer(), m_nextOverlayId.load());
    sink.Buffer().append("PROJ");
    SerializeValue(sink.Buffer(), m_nextScanId.load());
    sink.Buffer().append("NODE");
    WriteNode(sink, *m_root);
}

std::string Project::SerializeNode(const std::shared_ptr<Node>& node)
{
    std::string out;
    SerializeNode(out, *node);
    return out;
}

// Appends to what `out` already holds. The bytes are a bare node record, without header, overlays
// or counters, in the form a project file nests them.
void Project::SerializeNode(std::string& out, const Node& node)
{
    StringSink sink(out);
    WriteNode(sink, node);
}

// ---- reading ---------------------------------------------------------------

void Project::DeserializeBinary(std::string_view bytes)
{
    ProjectSource source(bytes);
    Read(source);
}

void Project::Read(ProjectSource& source)
{
    // The size is tested first so that Take is not asked for more than there is, and the Empty
    // test makes sure of the byte skipped next.
    if (source.Remaining() < Magic.size() || source.Take(Magic.size()) != Magic || source.Empty())
        throw Error("Format unrecognised.");
    // The header text between magic and signature is not read.
    source.Skip(1);
    if (!source.SkipPast(SignatureView()))
        throw Error("Format unrecognised.");

    std::int32_t version = source.Read<std::uint8_t>();
    if (version > ProjectFormatVersion)
        throw Error("This project was saved using a newer version of Ravelin.");
    // Formats before 16 store no variant and count as variant 1.
    std::int32_t variant = version >= 16 ? source.Read<std::int32_t>() : 1;
    // The variant is a set of bits, which must lie within this program's own: were ProductVariant
    // 3, a file with 1 would pass and one with 4 would be refused, as 4 & 3 is 0.
    if ((variant & ProductVariant) != variant)
        throw Error("This project was saved by a different R.U.V. Iduvozavirod software.");

    SerializeInfo info(overlays, version);
    std::size_t overlayCount = source.ReadCount(MinimumOverlayRecordSize);
    for (std::size_t i = 0; i < overlayCount; ++i) {
        auto id = source.Read<std::int32_t>();
        std::unique_ptr<Overlay> overlay = ReadObject<Overlay, UnknownOverlay>(source, info);
        if (!overlay) {
            // Nothing that could carry the id: an empty record or an object
            // of another family, which no writer puts here.
            LogWarning("Overlay record {} of the project holds no overlay and is skipped", id);
            continue;
        }
        overlay->SetId(id);
        overlays.push_back(std::move(overlay));
    }
    if (version >= 2) {
        m_nextOverlayId = source.Read<std::int32_t>();
    } else {
        // Files before format 2 carry no counter, so it is set one past the highest id: overlays 3
        // and 7 give 8, none give 0. Starting from the first overlay's id rather than zero keeps
        // this right for negative ids too, -5 and -2 giving -1.
        std::optional<std::int32_t> highest;
        for (const auto& overlay : overlays)
            highest = std::max(highest.value_or(overlay->GetId()), overlay->GetId());
        // Wraps like the counter itself when the highest id is the largest
        // number the field holds.
        m_nextOverlayId = highest ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*highest) + 1u) : 0;
    }

    bool haveTree = false;
    MessageBatch messages;
    // The try block lets messages collected so far be shown even when the tree after them cannot
    // be read.
    try {
        while (!source.Empty()) {
            if (source.Remaining() < 4) {
                source.Skip(source.Remaining());
                break;
            }
            std::string_view tag = source.Take(4);
            if (tag == "MESG") {
                messages.Add(ReadString(source));
                continue;
            }
            // Another tag ends the run of messages, so they are shown before a tree that follows
            // is parsed. A tag not known here takes up just its four bytes, and the loop goes on
            // behind it.
            messages.Show();
            if (tag == "PROJ") {
                DeserializeBinaryPROJ(source, info);
                haveTree = true;
            }
        }
    } catch (...) {
        messages.Show();
        throw;
    }
    messages.Show();
    // Every file this program writes has its tree; a file without one was cut.
    if (!haveTree)
        throw Error(CorruptedMessage);
}

void Project::DeserializeBinaryPROJ(ProjectSource& source, const SerializeInfo& info)
{
    m_nextScanId = source.Read<std::uint64_t>();
    source.Skip(4); // "NODE"
    // The tree is built whole and its root checked before m_root changes, so a bad record leaves
    // the former tree in place.
    std::shared_ptr<Node> node = DeserializeNode(source, info);
    auto root = std::dynamic_pointer_cast<RootNode>(node);
    if (!root)
        throw Error(CorruptedMessage);
    m_root = std::move(root);
    AdoptTree();
}

void Project::DeserializeBinaryMESG(ProjectSource& source, const SerializeInfo&)
{
    MessageBatch message;
    message.Add(ReadString(source));
    message.Show();
}

std::shared_ptr<Node> Project::DeserializeNode(ProjectSource& source, const SerializeInfo& info, std::size_t depth)
{
    // Bounds the recursion, which a file of deeply nested records could otherwise drive until the
    // stack ran out.
    if (depth >= MaxNodeDepth)
        throw Error(CorruptedMessage);

    std::string name = ReadString(source);
    std::string description = ReadString(source);
    std::string tag = ReadString(source);
    std::string body = ReadString(source);

    ScanDataEntries entries;
    std::size_t entryCount = source.ReadSignedCount(MinimumEntrySize);
    for (std::size_t i = 0; i < entryCount; ++i) {
        std::uint64_t id = source.Read<std::uint32_t>();
        auto entry = std::make_shared<ScanDataEntry>();
        entry->viewOptions = ReadObject<DataViewOptions, UnknownDataViewOptions>(source, info);
        entry->data = ReadObject<IScanData, UnknownScanData>(source, info);
        entries.try_emplace(id, std::move(entry)); // the first entry of an id stays
    }

    std::shared_ptr<Node> node;
    // The tag picks a prototype, whose Create makes a node without a parent; the parent is set by
    // the calling level once the node is complete. A record with an unregistered tag keeps its tag
    // and body, which is what WriteNode writes back.
    if (const Node* prototype = GetNodeRegistry().Find(tag)) {
        node = prototype->Create(nullptr);
        node->DeserializeBinary(body, info);
    } else {
        auto unknown = std::make_shared<UnknownNode>();
        unknown->StoreRecord(std::move(tag), std::move(body));
        node = std::move(unknown);
    }
    node->SetName(name);
    node->SetDescription(description);

    // Entries go to task nodes and unknown nodes; those read for another node type are let go, in
    // line with the zero count WriteNode gives it.
    if (auto* task = dynamic_cast<TaskNode*>(node.get())) {
        std::unique_lock lock(task->GetEntriesLock());
        task->GetEntries() = std::move(entries);
    } else if (auto* unknown = dynamic_cast<UnknownNode*>(node.get())) {
        // Kept so that the record is written back whole.
        unknown->entries = std::move(entries);
    }

    std::size_t childCount = source.ReadSignedCount(MinimumNodeRecordSize);
    for (std::size_t i = 0; i < childCount; ++i) {
        std::shared_ptr<Node> child = DeserializeNode(source, info, depth + 1);
        child->SetParent(node);
        node->AddChild(std::move(child));
    }
    return node;
}

// ---- files -----------------------------------------------------------------

bool Project::Load(std::string_view fileName)
{
    m_fileName = fileName;
    // The file is read as it is parsed, never whole in memory; failures of
    // the file itself keep their own message, wherever they happen.
    std::optional<File> file;
    std::uint64_t size = 0;
    try {
        file.emplace(fileName, FileMode::Read);
        size = file->GetSize();
    } catch (const std::exception& e) {
        ShowProjectFileMessage(
            fmt::format("The project file could not be read. Maybe it is being used by another process?\nReason: {}",
                        e.what()),
            MessageIcon::Error);
        return false;
    }
    try {
        ProjectSource source(*file, size);
        Read(source);
    } catch (const FileReadError& e) {
        // Caught ahead of the general handler, which would otherwise report a failing file read as
        // bad project data.
        ShowProjectFileMessage(
            fmt::format("The project file could not be read. Maybe it is being used by another process?\nReason: {}",
                        e.what()),
            MessageIcon::Error);
        return false;
    } catch (const std::exception& e) {
        ShowProjectFileMessage(fmt::format("There was an error reading the project data: {}", e.what()),
                           MessageIcon::Error);
        return false;
    }
    return true;
}

bool Project::SaveTo(const std::string& fileName)
{
    try {
        ReplaceFileAtomically(fileName, [this](ByteSink& sink) { Write(sink); });
    } catch (const std::exception& e) {
        ShowProjectFileMessage(fmt::format("An error occurred while trying to save this project. Please contact R.U.V. "
                                       "Iduvozavirod.\nError message: {}",
                                       e.what()),
                           MessageIcon::Error);
        return false;
    }
    // Reached only when the file was replaced, so a failed save leaves the flag as it was.
    modified = false;
    return true;
}

bool Project::Save()
{
    if (m_fileName.empty())
        return SaveAs();
    return SaveTo(m_fileName);
}

bool Project::SaveAs()
{
    std::optional<std::string> chosen =
        GetProjectUi().AskSaveFileName("Save Ravelin project...", FileStem(m_fileName), "Ravelin Project (*.rvl)|*.rvl");
    if (!chosen || chosen->empty())
        return false;
    // A name that could not be saved under is no project's file: the next
    // Save goes where the project is.
    if (!SaveTo(*chosen))
        return false;
    m_fileName = std::move(*chosen);
    ShowProjectFileMessage("Project saved successfully.");
    return true;
}

// True means the caller may go on, because nothing was unsaved, the save worked or the user gave
// the changes up.
bool Project::AskSaveChanges()
{
    if (!modified)
        return true;
    std::string caption = FileStem(m_fileName);
    if (caption.empty())
        caption = "Unnamed project";
    switch (GetProjectUi().AskSaveChanges("Save your changes to this project?", caption)) {
    case SaveChangesAnswer::Yes:
        // Closing after a failed or cancelled save would lose the changes.
        return Save();
    case SaveChangesAnswer::No:
        return true;
    case SaveChangesAnswer::Cancel:
        return false;
    }
    return true;
}

// ---- queries ---------------------------------------------------------------

namespace {

// Depth first: a node's own entries come before its children's, and the first hit ends the search.
// Entries kept by an unknown node are not looked at, and a null entry counts as no hit.
std::shared_ptr<ScanDataEntry> FindEntryIn(const Node& node, std::uint64_t scanId)
{
    if (const auto* task = dynamic_cast<const TaskNode*>(&node)) {
        const ScanDataEntries& entries = task->GetEntries();
        if (auto found = entries.find(scanId); found != entries.end())
            return found->second;
    }
    for (const auto& child : node.GetChildren()) {
        if (auto found = FindEntryIn(*child, scanId))
            return found;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<ScanDataEntry> Project::FindScanDataEntry(std::uint64_t scanId) const
{
    if (scanId == ~std::uint64_t{0} || !m_root)
        return nullptr;
    return FindEntryIn(*m_root, scanId);
}

bool Project::RemoveOverlay(const std::shared_ptr<Overlay>& overlay)
{
    auto found = std::find(overlays.begin(), overlays.end(), overlay);
    // Overlays are matched by pointer. A null one is refused even if the list holds a null.
    if (!overlay || found == overlays.end())
        return false;
    // References go first and the list entry last: `overlay` may itself be a reference into
    // `overlays`, and erasing would change what it names.
    std::size_t removed = RemoveOverlayReferences(m_root, overlay);
    LogSummary("Removed {} instances of overlay.", removed);
    overlays.erase(found);
    return true;
}

// Returns how many references were cleared in this node and the branch below it: scanner
// properties, the root's defaults and the view options of entries.
std::size_t Project::RemoveOverlayReferences(const std::shared_ptr<Node>& node, const std::shared_ptr<Overlay>& overlay)
{
    if (!node)
        return 0;
    std::size_t count = 0;
    auto clear = [&](ScannerNodeProperties& properties) {
        if (properties.overlay && properties.overlay == overlay) {
            properties.overlay.reset();
            ++count;
        }
    };
    if (auto* scanner = dynamic_cast<IScannerNode*>(node.get()))
        clear(*scanner);
    if (auto* root = dynamic_cast<RootNode*>(node.get())) {
        for (ScannerNodeProperties& defaults : root->scannerDefaults)
            clear(defaults);
    }
    auto clearEntries = [&](const ScanDataEntries& entries) {
        for (const auto& [id, entry] : entries) {
            auto* spatial = entry ? dynamic_cast<ISpatialDataViewOptions*>(entry->viewOptions.get()) : nullptr;
            if (spatial && spatial->overlay && spatial->overlay == overlay) {
                spatial->overlay.reset();
                ++count;
            }
        }
    };
    if (auto* task = dynamic_cast<TaskNode*>(node.get())) {
        // A shared lock is enough for the map, which is only read; the change is made in the view
        // options its entries point at.
        std::shared_lock lock(task->GetEntriesLock());
        clearEntries(task->GetEntries());
    } else if (auto* unknown = dynamic_cast<UnknownNode*>(node.get())) {
        // Its kept entries are written back with the rest of the file and
        // must not name an overlay the project no longer has.
        clearEntries(unknown->entries);
    }
    for (const auto& child : node->GetChildren())
        count += RemoveOverlayReferences(child, overlay);
    return count;
}

void Project::ShowDisabledNotice()
{
    ShowProjectMessage("This functionality has been disabled.");
}

} // namespace qel
