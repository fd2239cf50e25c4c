#pragma once

#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/IEntity.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {

// A plot entity that writes every call it receives into a shared journal
// ("A move 3,4", "B down 0", ...) and keeps the last size the layout gave
// it. Draw fills the entity's rectangle in its colour (a zero alpha draws
// nothing) and records the transform's translation.
class RecordingEntity : public IEntity
{
public:
    using Journal = std::vector<std::string>;

    RecordingEntity(std::string name, std::shared_ptr<Journal> journal, Vector<float, 4> colour = {0, 0, 0, 0})
        : m_name(std::move(name)), m_journal(std::move(journal)), m_colour(colour)
    {
    }
    ~RecordingEntity() override
    {
        Write("destroyed");
        if (onDestroy)
            onDestroy();
    }

    void Draw() override
    {
        const auto& t = Graphics::GetTransform();
        drawnAt = {t(0, 3), t(1, 3)};
        ++draws;
        if (m_colour.w > 0.0f)
        {
            Graphics::SetColorV(m_colour);
            Graphics::FillRect({0.0f, 0.0f}, size);
        }
    }
    void OnMouseDown(int button) override { Write(fmt::format("down {}", button)); }
    void OnMouseMove(const Vector<float, 2>& position) override
    {
        Write(fmt::format("move {},{}", position.x, position.y));
    }
    void OnMouseUp(int button) override { Write(fmt::format("up {}", button)); }
    void OnMouseWheel(const Vector<float, 2>& delta) override { Write(fmt::format("wheel {},{}", delta.x, delta.y)); }
    Vector<float, 2> GetPosition() override { return {}; }
    Vector<float, 2> GetSize() override { return size; }
    void SetPosition(const Vector<float, 2>&) override { Write("SetPosition"); }
    void SetSize(const Vector<float, 2>& newSize) override { size = newSize; }
    void SetDpiScale(float scale) override { dpiScale = scale; }

    Vector<float, 2> size{-1.0f, -1.0f};
    // As the window last gave it; none yet.
    float dpiScale = 0.0f;
    Vector<float, 2> drawnAt{-1.0f, -1.0f};
    int draws = 0;
    std::function<void()> onDestroy;

private:
    void Write(const std::string& what) { m_journal->push_back(m_name + " " + what); }

    std::string m_name;
    std::shared_ptr<Journal> m_journal;
    Vector<float, 4> m_colour;
};

} // namespace qel::test
