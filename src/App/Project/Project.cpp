#include "App/Project/Project.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "App/Node/IScannerNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/TaskNode.h"
#include "App/Node/UnknownNode.h"
#include "App/Project/AtomicFile.h"
#include "App/Project/ProjectImage.h"
#include "App/Project/ProjectUi.h"
#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/IScanData.h"
#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/UnknownDataViewOptions.h"
#include "RVL/App/Data/UnknownOverlay.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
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

void WriteEntries(ProjectImage& image, const ScanDataEntries& entries)
{
    SerializeValue(image.Tail(), static_cast<std::int32_t>(entries.size()));
    for (const auto& [id, entry] : entries) {
        SerializeValue(image.Tail(), static_cast<std::uint32_t>(id));
        image.AppendTaggedObject(entry ? entry->viewOptions.get() : nullptr);
        image.AppendTaggedObject(entry ? entry->data.get() : nullptr);
    }
}

void WriteNode(ProjectImage& image, const Node& node)
{
    SerializeString(image.Tail(), node.GetName(), MaxNameLength);
    SerializeString(image.Tail(), node.GetDescription(), MaxDescriptionLength);
    if (const auto* unknown = dynamic_cast<const UnknownNode*>(&node)) {
        // Written back as it was read, under its own tag.
        SerializeBytes(image.Tail(), unknown->GetRecordTag());
        image.AppendBlock(std::string(unknown->GetBody()));
        WriteEntries(image, unknown->entries);
    } else {
        SerializeBytes(image.Tail(), node.TypeTag());
        image.AppendBlock(node.SerializeBinary());
        if (const auto* task = dynamic_cast<const TaskNode*>(&node)) {
            std::shared_lock lock(task->GetEntriesLock());
            WriteEntries(image, task->GetEntries());
        } else {
            SerializeValue(image.Tail(), std::int32_t{0});
        }
    }
    SerializeValue(image.Tail(), static_cast<std::int32_t>(node.GetChildCount()));
    for (const auto& child : node.GetChildren())
        WriteNode(image, *child);
}

} // namespace

Project::Project() : m_root(std::make_shared<RootNode>())
{
    m_root->SetName("Project");
    AdoptTree();
}

Project::Project(Project&& other) noexcept
    : overlays(std::move(other.overlays)), m_fileName(std::move(other.m_fileName)), m_root(std::move(other.m_root)),
      m_nextScanId(other.m_nextScanId.load()), m_nextOverlayId(other.m_nextOverlayId.load())
{
    AdoptTree();
}

Project& Project::operator=(Project&& other) noexcept
{
    if (this != &other) {
        overlays = std::move(other.overlays);
        m_fileName = std::move(other.m_fileName);
        m_root = std::move(other.m_root);
        m_nextScanId = other.m_nextScanId.load();
        m_nextOverlayId = other.m_nextOverlayId.load();
        AdoptTree();
    }
    return *this;
}

Project::~Project() = default;

void Project::AdoptTree()
{
    if (m_root)
        m_root->SetProject(this);
}

void Project::AddOverlay(std::shared_ptr<Overlay> overlay)
{
    overlay->SetId(NextOverlayId());
    overlays.push_back(std::move(overlay));
}

// ---- writing ---------------------------------------------------------------

std::string Project::SerializeBinary() const
{
    return BuildImage().Join();
}

ProjectImage Project::BuildImage() const
{
    ProjectImage image;
    std::string& out = image.Tail();
    out.append(Magic);
    out.append("\n\n");
    out.append(fmt::format("Application: {}\nDeveloper: QEL Technologies\nProject Format : {}\n"
                           "Platform: Windows\nArchitecture: x86-64\n\n",
                           GetProductName(), ProjectFormatVersion));
    out.append(SignatureView());
    SerializeValue(out, static_cast<std::uint8_t>(ProjectFormatVersion));
    SerializeValue(out, ProductVariant);
    SerializeValue(out, static_cast<std::uint32_t>(overlays.size()));
    for (const auto& overlay : overlays) {
        SerializeValue(image.Tail(), overlay ? overlay->GetId() : -1);
        image.AppendTaggedObject(overlay.get());
    }
    SerializeValue(image.Tail(), m_nextOverlayId.load());
    image.Tail().append("PROJ");
    SerializeValue(image.Tail(), m_nextScanId.load());
    image.Tail().append("NODE");
    WriteNode(image, *m_root);
    return image;
}

std::string Project::SerializeNode(const std::shared_ptr<Node>& node)
{
    std::string out;
    SerializeNode(out, *node);
    return out;
}

void Project::SerializeNode(std::string& out, const Node& node)
{
    ProjectImage image;
    WriteNode(image, node);
    out.append(image.Join());
}

// ---- reading ---------------------------------------------------------------

void Project::DeserializeBinary(std::string_view bytes)
{
    if (bytes.size() < Magic.size() || bytes.substr(0, Magic.size()) != Magic)
        throw Error("Format unrecognised.");
    // The header text between magic and signature is not read.
    std::size_t signature = bytes.size() < 4 ? std::string_view::npos : bytes.find(SignatureView(), 4);
    if (signature == std::string_view::npos)
        throw Error("Format unrecognised.");
    ByteView view(bytes.substr(signature + Project::FormatSignature.size()));

    std::int32_t version = view.Read<std::uint8_t>();
    if (version > ProjectFormatVersion)
        throw Error("This project was saved using a newer version of Ravelin.");
    std::int32_t variant = version >= 16 ? view.Read<std::int32_t>() : 1;
    if ((variant & ProductVariant) != variant)
        throw Error("This project was saved by a different R.U.V. Iduvozavirod software.");

    SerializeInfo info(overlays, version);
    std::size_t overlayCount = view.ReadCount(MinimumOverlayRecordSize);
    for (std::size_t i = 0; i < overlayCount; ++i) {
        auto id = view.Read<std::int32_t>();
        std::unique_ptr<Overlay> overlay = DeserializeObjectAs<Overlay, UnknownOverlay>(view, info);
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
        m_nextOverlayId = view.Read<std::int32_t>();
    } else {
        std::optional<std::int32_t> highest;
        for (const auto& overlay : overlays)
            highest = std::max(highest.value_or(overlay->GetId()), overlay->GetId());
        // Wraps like the counter itself when the highest id is the largest
        // number the field holds.
        m_nextOverlayId = highest ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*highest) + 1u) : 0;
    }

    bool haveTree = false;
    while (!view.Empty()) {
        if (view.Remaining() < 4) {
            view.Skip(view.Remaining());
            break;
        }
        std::string_view tag = view.Take(4);
        if (tag == "PROJ") {
            DeserializeBinaryPROJ(view, info);
            haveTree = true;
        } else if (tag == "MESG") {
            DeserializeBinaryMESG(view, info);
        }
    }
    // Every file this program writes has its tree; a file without one was cut.
    if (!haveTree)
        throw Error(CorruptedMessage);
}

void Project::DeserializeBinaryPROJ(ByteView& view, const SerializeInfo& info)
{
    m_nextScanId = view.Read<std::uint64_t>();
    view.Skip(4); // "NODE"
    std::shared_ptr<Node> node = DeserializeNode(view, info);
    auto root = std::dynamic_pointer_cast<RootNode>(node);
    if (!root)
        throw Error(CorruptedMessage);
    m_root = std::move(root);
    AdoptTree();
}

void Project::DeserializeBinaryMESG(ByteView& view, const SerializeInfo&)
{
    std::string message = ViewDeserializeString(view);
    ShowProjectFileMessage(fmt::format("A message was included with this project:\n{}", message));
}

std::shared_ptr<Node> Project::DeserializeNode(ByteView& view, const SerializeInfo& info, std::size_t depth)
{
    if (depth >= MaxNodeDepth)
        throw Error(CorruptedMessage);

    std::string name = ViewDeserializeString(view);
    std::string description = ViewDeserializeString(view);
    std::string tag = ViewDeserializeString(view);
    std::string body = ViewDeserializeString(view);

    ScanDataEntries entries;
    std::size_t entryCount = view.ReadSignedCount(MinimumEntrySize);
    for (std::size_t i = 0; i < entryCount; ++i) {
        std::uint64_t id = view.Read<std::uint32_t>();
        auto entry = std::make_shared<ScanDataEntry>();
        entry->viewOptions = DeserializeObjectAs<DataViewOptions, UnknownDataViewOptions>(view, info);
        entry->data = DeserializeObjectAs<IScanData, UnknownScanData>(view, info);
        entries.try_emplace(id, std::move(entry)); // the first entry of an id stays
    }

    std::shared_ptr<Node> node;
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

    if (auto* task = dynamic_cast<TaskNode*>(node.get())) {
        std::unique_lock lock(task->GetEntriesLock());
        task->GetEntries() = std::move(entries);
    } else if (auto* unknown = dynamic_cast<UnknownNode*>(node.get())) {
        // Kept so that the record is written back whole.
        unknown->entries = std::move(entries);
    }

    std::size_t childCount = view.ReadSignedCount(MinimumNodeRecordSize);
    for (std::size_t i = 0; i < childCount; ++i) {
        std::shared_ptr<Node> child = DeserializeNode(view, info, depth + 1);
        child->SetParent(node);
        node->AddChild(std::move(child));
    }
    return node;
}

// ---- files -----------------------------------------------------------------

bool Project::Load(std::string_view fileName)
{
    m_fileName = fileName;
    std::string bytes;
    try {
        File file(fileName, FileMode::Read);
        bytes = file.Read(0);
    } catch (const std::exception& e) {
        ShowProjectFileMessage(
            fmt::format("The project file could not be read. Maybe it is being used by another process?\nReason: {}",
                        e.what()),
            MessageIcon::Error);
        return false;
    }
    try {
        DeserializeBinary(bytes);
    } catch (const std::exception& e) {
        ShowProjectFileMessage(fmt::format("There was an error reading the project data: {}", e.what()),
                           MessageIcon::Error);
        return false;
    }
    return true;
}

bool Project::Save()
{
    if (m_fileName.empty())
        return SaveAs();
    try {
        ProjectImage image = BuildImage();
        ReplaceFileAtomically(m_fileName, image.Pieces());
    } catch (const std::exception& e) {
        ShowProjectFileMessage(fmt::format("An error occurred while trying to save this project. Please contact R.U.V. "
                                       "Iduvozavirod.\nError message: {}",
                                       e.what()),
                           MessageIcon::Error);
        return false;
    }
    modified = false;
    return true;
}

bool Project::SaveAs()
{
    std::optional<std::string> chosen =
        GetProjectUi().AskSaveFileName("Save Ravelin project...", FileStem(m_fileName), "Ravelin Project (*.rvl)|*.rvl");
    if (!chosen || chosen->empty())
        return false;
    m_fileName = std::move(*chosen);
    if (!Save())
        return false;
    modified = false;
    ShowProjectFileMessage("Project saved successfully.");
    return true;
}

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
    if (!overlay || found == overlays.end())
        return false;
    std::size_t removed = RemoveOverlayReferences(m_root, overlay);
    LogSummary("Removed {} instances of overlay.", removed);
    overlays.erase(found);
    return true;
}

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
