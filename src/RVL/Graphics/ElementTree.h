#pragma once

#include "RVL/Graphics/IEntity.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/connection.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace qel {

// The element tree of an interactive window, apart from the window: sizers
// that divide a rectangle among their children by proportion and minimum
// length, the entities and draw callbacks they place, the layout debug view
// and the routing of mouse input to entities. The window feeds it sizes and
// mouse events; everything here runs on the GUI thread.
class ElementTree
{
public:
    struct Sizer;

    // Takes the object's position and size in window pixels.
    using DrawCallback = std::function<void(Vector<float, 2> position, Vector<float, 2> size)>;

    // One node of the tree. Destroying it disconnects it from its entity's
    // redraw signal before the entity (or sizer, children in order) goes.
    struct Object
    {
        using Payload = std::variant<std::monostate, std::unique_ptr<IEntity>, std::unique_ptr<Sizer>, DrawCallback>;

        Object() = default;
        Object(Payload payload, Object* parent, float proportion, float minimum);
        Object(Object&& other) noexcept;
        Object& operator=(Object&& other) noexcept;
        ~Object();

        IEntity* GetEntity() const;
        Sizer* GetSizer() const;

        Payload payload;
        // The sizer object holding this one; null for the root.
        Object* parent = nullptr;
        // Share of the free length along the parent sizer's axis.
        float proportion = 0.0f;
        // Minimum length along the parent sizer's axis, in logical pixels.
        float minimum = 0.0f;
        Vector<float, 2> position;
        Vector<float, 2> size;
        boost::signals2::connection connection;

    private:
        void Release();
    };

    enum Orientation : int
    {
        Vertical = 0,
        Horizontal = 1,
    };

    struct Sizer
    {
        // In layout order. A deque, so that objects never move while the
        // tree grows: children and the current sizer point at their parents.
        std::deque<Object> children;
        int orientation = Vertical;
        // Inner margin on all four sides, in logical pixels; there is no gap
        // between children.
        float spacing = 0.0f;
    };

    // The root: a vertical sizer with spacing 0, proportion 1, minimum 0.
    ElementTree();
    ~ElementTree();
    ElementTree(const ElementTree&) = delete;
    ElementTree& operator=(const ElementTree&) = delete;

    // Takes ownership of the entity and appends it to the current sizer;
    // `onRedraw` is connected to the entity's redraw signal for the life of
    // its object. A null entity is ignored; without a current sizer the
    // error is logged and nothing is added. Returns whether it was added.
    bool AddElement(IEntity* entity, float proportion, float minimum, std::function<void()> onRedraw);
    bool AddDrawCallback(DrawCallback callback, float proportion, float minimum);
    // Appends a horizontal sizer and makes it the current one.
    bool PushHorizontalSizer(float proportion, float minimum, float spacing);
    // Makes the current sizer's parent the current one; logged error at the
    // root.
    bool PopSizer();

    // Places the root over (0, 0)-size and lays the whole tree out. `size`
    // is in the pixels the tree is drawn in; minimum lengths and spacings
    // are given in logical pixels and take `scale` (pixels per logical
    // pixel) times as many, and every entity is given the scale, so that the
    // picture looks the same on a high-density screen as on an ordinary one.
    void Layout(Vector<float, 2> size, float scale);
    // The lengths along a sizer's axis of children with these minimums and
    // proportions in an available length. A zero or negative length, or
    // proportions that leave no child a weight, give every child its minimum.
    static std::vector<float> DivideLength(float length, std::span<const float> minimums,
                                           std::span<const float> proportions);

    // Entities (translated to their floored position), callbacks, sizers'
    // children in order.
    void Draw() const;
    // Each object's rectangle inset by one pixel, coloured by its kind.
    void DrawLayoutDebug() const;

    // Mouse routing: every entity hears a move relative to its corner, and
    // the last one under the cursor becomes the press target (none over a
    // gap); a press reaches only the press target; a release reaches all.
    void MouseMoved(Vector<float, 2> position);
    void LeftDown();
    void MouseReleased();
    void MouseWheel(Vector<float, 2> delta);

    const Object& GetRoot() const { return m_root; }
    const Object* GetCurrentSizer() const { return m_current; }
    IEntity* GetPressTarget() const { return m_pressTarget; }

private:
    static void LayoutObject(Object& object, float scale);
    static void DrawObject(const Object& object);
    static void DrawDebugObject(const Object& object);
    template <class Visit>
    static void ForEachEntity(const Object& object, Visit&& visit);

    Object m_root;
    Object* m_current = nullptr;
    IEntity* m_pressTarget = nullptr;
};

} // namespace qel
