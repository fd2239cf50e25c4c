/*
 * Keeps a tree of sizers, entities and draw callbacks, places it in a rectangle, draws it and
 * passes mouse input on to the entities. Building works on a current sizer: additions go to its
 * end, a pushed sizer becomes current, and popping returns to its parent. Layout writes a position
 * and size into each object below the root, and drawing and hit testing read those, so it has to
 * run after the tree is built or resized. A press goes to the entity remembered by the last mouse
 * move.
 */
#include "RVL/Graphics/ElementTree.h"

#include "RVL/Base/Log.h"
#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Graphics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace qel {

ElementTree::Object::Object(Payload payload_, Object* parent_, float proportion_, float minimum_)
    : payload(std::move(payload_)), parent(parent_), proportion(proportion_), minimum(minimum_)
{
}

// A moved-from variant would still hold a null pointer of its old kind, so the source is set to
// the empty state explicitly. The connection moves too; left behind, it would be cut when the
// source is destroyed.
ElementTree::Object::Object(Object&& other) noexcept
    : payload(std::exchange(other.payload, std::monostate{})),
      parent(other.parent),
      proportion(other.proportion),
      minimum(other.minimum),
      position(other.position),
      size(other.size),
      connection(std::exchange(other.connection, {}))
{
}

ElementTree::Object& ElementTree::Object::operator=(Object&& other) noexcept
{
    // Without this test, self-assignment would release the very payload it is about to take.
    if (this != &other)
    {
        // The old entity is disconnected and destroyed before the new payload and connection take
        // its place.
        Release();
        payload = std::exchange(other.payload, std::monostate{});
        parent = other.parent;
        proportion = other.proportion;
        minimum = other.minimum;
        position = other.position;
        size = other.size;
        connection = std::exchange(other.connection, {});
    }
    return *this;
}

ElementTree::Object::~Object()
{
    Release();
}

void ElementTree::Object::Release()
{
    // The slot may refer to the window; it must be gone before the entity
    // can emit anything from its destructor.
    connection.disconnect();
    if (auto* sizer = std::get_if<std::unique_ptr<Sizer>>(&payload); sizer && *sizer)
    {
        // Children in list order, not in the deque's reverse destruction.
        for (auto& child : (*sizer)->children)
            child.Release();
    }
    // Destroys the entity, callback or sizer. A sizer's children are already empty by now, and
    // releasing them again from their destructors does nothing.
    payload = std::monostate{};
}

IEntity* ElementTree::Object::GetEntity() const
{
    const auto* entity = std::get_if<std::unique_ptr<IEntity>>(&payload);
    return entity ? entity->get() : nullptr;
}

ElementTree::Sizer* ElementTree::Object::GetSizer() const
{
    const auto* sizer = std::get_if<std::unique_ptr<Sizer>>(&payload);
    return sizer ? sizer->get() : nullptr;
}

// The root has no parent, which is how PopSizer knows where to stop.
ElementTree::ElementTree() : m_root(std::make_unique<Sizer>(), nullptr, 1.0f, 0.0f), m_current(&m_root) {}

ElementTree::~ElementTree() = default;

bool ElementTree::AddElement(IEntity* entity, float proportion, float minimum, std::function<void()> onRedraw)
{
    if (entity == nullptr)
        return false;
    Sizer* sizer = m_current->GetSizer();
    if (sizer == nullptr)
    {
        LogError("Interactive window does not contain sizer when trying to add element");
        return false;
    }
    // The object owns the entity from here on. Its address stays valid as more children are
    // appended, because the deque does not move existing elements at its ends.
    Object& object = sizer->children.emplace_back(std::unique_ptr<IEntity>(entity), m_current, proportion, minimum);
    // Without a callback the connection stays empty, and disconnecting it later has no effect.
    if (onRedraw)
        object.connection = entity->redrawSignal.connect(std::move(onRedraw), boost::signals2::at_back);
    return true;
}

bool ElementTree::AddDrawCallback(DrawCallback callback, float proportion, float minimum)
{
    Sizer* sizer = m_current->GetSizer();
    if (sizer == nullptr)
    {
        LogError("Interactive window does not contain sizer when trying to add draw callback");
        return false;
    }
    sizer->children.emplace_back(std::move(callback), m_current, proportion, minimum);
    return true;
}

bool ElementTree::PushHorizontalSizer(float proportion, float minimum, float spacing)
{
    Sizer* sizer = m_current->GetSizer();
    if (sizer == nullptr)
    {
        LogError("Interactive window does not contain sizer when trying to add horizontal sizer");
        return false;
    }
    auto inner = std::make_unique<Sizer>();
    inner->orientation = Horizontal;
    inner->spacing = spacing;
    // The old current sizer is passed as the parent before the assignment replaces it, so PopSizer
    // can find its way back.
    m_current = &sizer->children.emplace_back(std::move(inner), m_current, proportion, minimum);
    return true;
}

bool ElementTree::PopSizer()
{
    if (m_current->parent == nullptr)
    {
        LogError("Cannot pop sizer on interactive window");
        return false;
    }
    m_current = m_current->parent;
    return true;
}

void ElementTree::Layout(Vector<float, 2> size, float scale)
{
    // The root has no sizer above it to place it, so its rectangle is set here; its proportion and
    // minimum play no part.
    m_root.position = {0.0f, 0.0f};
    m_root.size = size;
    LayoutObject(m_root, DpiScaleOrOne(scale));
}

std::vector<float> ElementTree::DivideLength(float length, std::span<const float> minimums,
                                             std::span<const float> proportions)
{
    // If the spans differ in length, only the children present in both are counted.
    const std::size_t count = std::min(minimums.size(), proportions.size());
    std::vector<float> lengths(minimums.begin(), minimums.begin() + static_cast<std::ptrdiff_t>(count));
    if (count == 0 || !(length > 0.0f))
        return lengths;

    const float proportionSum = std::accumulate(proportions.begin(), proportions.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
    const float free = length - std::accumulate(lengths.begin(), lengths.end(), 0.0f);
    std::vector<float> weights(count);
    // Each weight is the share a child should have less the share its minimum already covers. For
    // length 100, minimums 20 and 0 and equal proportions, the weights are 0.3 and 0.5; the free
    // 80 splits into 30 and 50, and both children end at 50. With a minimum of 80 instead, the
    // first weight is clamped to 0 and the lengths are 80 and 20.
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = std::clamp(proportions[i] / proportionSum - minimums[i] / length, 0.0f, 1.0f);
    const float weightSum = std::accumulate(weights.begin(), weights.end(), 0.0f);
    // No proportions at all (0 / 0 weights) or no child keeping a weight:
    // the formula has nothing to divide by.
    if (!(weightSum > 0.0f) || !std::isfinite(weightSum))
        return lengths;
    for (std::size_t i = 0; i < count; ++i)
        lengths[i] += weights[i] / weightSum * free;
    return lengths;
}

void ElementTree::LayoutObject(Object& object, float scale)
{
    if (IEntity* entity = object.GetEntity())
    {
        // The scale goes first, so that an entity reacting to its new size already knows it.
        entity->SetDpiScale(scale);
        entity->SetSize(object.size);
        return;
    }
    Sizer* sizer = object.GetSizer();
    // Callbacks need nothing more: their rectangle was written by the parent sizer and is handed
    // to them when drawing.
    if (sizer == nullptr)
        return;

    // The margin is taken off both ends of each axis. Spacing 10 at scale 2 in a 400 by 100 object
    // leaves 360 by 60, starting 20 pixels in.
    const float s = sizer->spacing * scale;
    const Vector<float, 2> start = object.position + Vector<float, 2>{s, s};
    const Vector<float, 2> available = object.size - Vector<float, 2>{2.0f * s, 2.0f * s};
    // Component 0 is x and 1 is y, so one loop serves both orientations.
    const std::size_t along = sizer->orientation == Horizontal ? 0 : 1;
    const std::size_t across = 1 - along;

    std::vector<float> minimums, proportions;
    minimums.reserve(sizer->children.size());
    proportions.reserve(sizer->children.size());
    for (const auto& child : sizer->children)
    {
        minimums.push_back(child.minimum * scale);
        proportions.push_back(child.proportion);
    }
    const std::vector<float> lengths = DivideLength(available[along], minimums, proportions);

    // Positions are in the root's coordinates, not relative to the parent. Each child must have
    // its rectangle before the recursive call, which divides it further.
    float running = start[along];
    for (std::size_t i = 0; i < sizer->children.size(); ++i)
    {
        Object& child = sizer->children[i];
        child.position[along] = running;
        child.position[across] = start[across];
        child.size[along] = lengths[i];
        child.size[across] = available[across];
        LayoutObject(child, scale);
        running += lengths[i];
    }
}

void ElementTree::Draw() const
{
    DrawObject(m_root);
}

void ElementTree::DrawObject(const Object& object)
{
    if (IEntity* entity = object.GetEntity())
    {
        Graphics::Push();
        // Flooring puts the entity's corner on a whole pixel. Callbacks get no translation and
        // receive the unrounded rectangle instead.
        Graphics::Translate({std::floor(object.position.x), std::floor(object.position.y)});
        entity->Draw();
        Graphics::Pop(1);
    }
    else if (const Sizer* sizer = object.GetSizer())
    {
        for (const auto& child : sizer->children)
            DrawObject(child);
    }
    else if (const auto* callback = std::get_if<DrawCallback>(&object.payload); callback && *callback)
    {
        (*callback)(object.position, object.size);
    }
}

void ElementTree::DrawLayoutDebug() const
{
    // The debug view changes the current colour for each object, so the caller's is put back
    // afterwards.
    const auto colour = Graphics::GetColor();
    DrawDebugObject(m_root);
    Graphics::SetColorV(colour);
}

void ElementTree::DrawDebugObject(const Object& object)
{
    Vector<float, 4> colour{0.0f, 0.0f, 0.0f, 0.8f};
    if (std::holds_alternative<std::monostate>(object.payload))
        colour = {0.8f, 0.0f, 0.0f, 0.8f};
    else if (object.GetEntity() != nullptr)
        colour = {0.5f, 0.8f, 0.2f, 0.8f};
    else if (object.GetSizer() != nullptr)
        colour = {0.0f, 0.0f, 0.8f, 0.8f};
    else if (std::holds_alternative<DrawCallback>(object.payload))
        colour = {0.8f, 0.8f, 0.0f, 0.8f};
    Graphics::SetColorV(colour);
    // A parent is drawn before its children, so they appear on top of it.
    Graphics::FillRect(object.position + Vector<float, 2>{1.0f, 1.0f}, object.size - Vector<float, 2>{2.0f, 2.0f});
    if (const Sizer* sizer = object.GetSizer())
        for (const auto& child : sizer->children)
            DrawDebugObject(child);
}

template <class Visit>
void ElementTree::ForEachEntity(const Object& object, Visit&& visit)
{
    // Visits in list order, depth first, passing over callbacks and empty objects. The same
    // visitor is handed down by reference, so what it gathers carries over between branches.
    if (IEntity* entity = object.GetEntity())
        visit(object, *entity);
    else if (const Sizer* sizer = object.GetSizer())
        for (const auto& child : sizer->children)
            ForEachEntity(child, visit);
}

void ElementTree::MouseMoved(Vector<float, 2> position)
{
    m_pressTarget = nullptr;
    ForEachEntity(m_root, [&](const Object& object, IEntity& entity) {
        const Vector<float, 2> relative = position - object.position;
        entity.OnMouseMove(relative);
        // The right and bottom edges are excluded: an object at x 100 with width 50 takes 100 up
        // to but not including 150, where its neighbour begins.
        if (relative.x >= 0.0f && relative.x < object.size.x && relative.y >= 0.0f && relative.y < object.size.y)
            m_pressTarget = &entity;
    });
}

void ElementTree::LeftDown()
{
    // Relies on MouseMoved having run for the current cursor position; before the first move there
    // is no target and the press is dropped.
    if (m_pressTarget != nullptr)
        m_pressTarget->OnMouseDown(0);
}

void ElementTree::MouseReleased()
{
    // Goes to entities outside the cursor as well, so one that was pressed hears the release even
    // after the cursor has left it.
    ForEachEntity(m_root, [](const Object&, IEntity& entity) { entity.OnMouseUp(0); });
}

void ElementTree::MouseWheel(Vector<float, 2> delta)
{
    ForEachEntity(m_root, [&](const Object&, IEntity& entity) { entity.OnMouseWheel(delta); });
}

} // namespace qel
