#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GraphicsInternal.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Text.h"

namespace qel::Graphics {

namespace {

std::shared_ptr<Text>& StateText()
{
    // Like the rest of the drawing state it lives to the end of the process:
    // its atlas must not be released after the context is gone.
    static auto* text = new std::shared_ptr<Text>();
    return *text;
}

// Text meshes are triangles: a batch of lines is drawn first.
void UseTriangles()
{
    auto& s = detail::State();
    if (s.batchPrimitive != GL_TRIANGLES)
    {
        Flush();
        s.batchPrimitive = GL_TRIANGLES;
    }
}

} // namespace

const std::shared_ptr<Text>& GetTextObject()
{
    return StateText();
}

void SetTextFont(std::shared_ptr<Font> font)
{
    if (!font)
        return;
    auto& text = StateText();
    if (text)
        text->SetFont(std::move(font));
    else
        text = std::make_shared<Text>(std::move(font));
}

void DrawText(std::string_view string, Vector<float, 2> position, float rotation, Vector<float, 2> scale)
{
    const auto& text = StateText();
    if (!text || !IsLoaded())
        return;
    text->Clear();
    // The current colour reaches the glyphs once, as the mesh's multiplier:
    // laid out in it as well, any colour but opaque white or black would be
    // applied twice (half alpha drawn as a quarter).
    text->AddString(string, {1.0f, 1.0f, 1.0f, 1.0f}, position, rotation, scale);
    UseTriangles();
    text->UpdateMesh(false);
    if (text->GetMesh())
        DrawMeshAt(text->GetMesh(), {0.0f, 0.0f}, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
    text->Clear();
}

void DrawTextObject(const std::shared_ptr<Text>& text, Vector<float, 2> position, float rotation,
                    Vector<float, 2> scale)
{
    if (!text || !IsLoaded())
        return;
    UseTriangles();
    text->UpdateMesh(false);
    if (text->GetMesh())
        DrawMeshAt(text->GetMesh(), position, rotation, scale, {0.0f, 0.0f});
}

} // namespace qel::Graphics
