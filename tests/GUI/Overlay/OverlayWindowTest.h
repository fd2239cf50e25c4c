#pragma once

#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Overlay/OverlayDialogUi.h"
#include "GUI/Overlay/GraphicsOverlayAdapter.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"

#include <fmt/format.h>
#include <wx/event.h>
#include <wx/window.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

// A hair-thin track along two sides of a 100 mm by 50 mm board.
inline constexpr std::string_view Rectangle100By50 =
    "%MOMM*%%FSLAX26Y26*%%ADD10C,0.001*%D10*X0Y0D02*G01*X100000000Y0D01*X100000000Y50000000D01*M02*";

// The top copper of an 80 x 50 mm board: its outline, two rows of pads,
// a chip's pads in the middle and tracks between them.
inline std::string BoardLayer()
{
    std::string text = "%MOMM*%%FSLAX46Y46*%%ADD10C,0.300000*%%ADD11C,1.600000*%%ADD12R,1.200000X2.000000*%\n";
    text += "D10*X0Y0D02*G01*X80000000Y0D01*X80000000Y50000000D01*X0Y50000000D01*X0Y0D01*\n";
    for (int i = 0; i < 16; ++i) {
        const int x = 5'000'000 + i * 4'600'000;
        const int chip = 30'000'000 + (i % 8) * 2'600'000;
        const int chipY = i < 8 ? 21'000'000 : 29'000'000;
        const int rowY = i < 8 ? 5'000'000 : 45'000'000;
        text += fmt::format("D10*X{}Y{}D02*X{}Y{}D01*X{}Y{}D01*\n", x, rowY, x, (rowY + chipY) / 2, chip, chipY);
        text += fmt::format("D11*X{}Y{}D03*X{}Y{}D03*\n", x, 5'000'000, x, 45'000'000);
        text += fmt::format("D12*X{}Y{}D03*\n", chip, chipY);
    }
    return text + "M02*\n";
}

// Bytes of no format, the same at every run: a file that is no picture.
inline std::string RandomBytes(std::size_t count)
{
    std::mt19937 random(17);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A photo of noise as JPEG, cut halfway through its coded data: its header
// tells its size, the file ends before its pixels.
inline std::string CutJpegPhoto()
{
    Image photo(320, 240, 3, Image::kUnsigned8);
    std::mt19937 random(29);
    for (std::size_t i = 0; i < photo.GetByteSize(); ++i)
        photo.GetData()[i] = static_cast<std::uint8_t>(random() & 0xFF);
    const std::string jpeg = photo.EncodeJPEG(90);
    return jpeg.substr(0, jpeg.size() / 2);
}

// A picture overlay that needs no texture: a green board with a copper pad,
// drawn in the current colour, which it records at every draw.
class RecordingOverlay final : public Overlay
{
public:
    std::unique_ptr<ISerializable> Clone() const override { return std::make_unique<RecordingOverlay>(*this); }
    std::string_view TypeTag() const override { return "TestOverlay"; }
    void Draw(std::array<float, 2> p, float, std::array<float, 2> s) override
    {
        const Vector<float, 4> colour = Graphics::GetColor();
        colours.push_back(colour);
        Graphics::SetColor(0.05f * colour.x, 0.45f * colour.y, 0.1f * colour.z, colour.w);
        Graphics::FillRect({p[0], p[1]}, {s[0], s[1]});
        Graphics::SetColor(0.9f * colour.x, 0.6f * colour.y, 0.2f * colour.z, colour.w);
        Graphics::FillRect({p[0] + s[0] * 0.2f, p[1] + s[1] * 0.2f}, {s[0] * 0.3f, s[1] * 0.3f});
        Graphics::SetColorV(colour);
    }
    std::array<float, 2> GetSize() const override { return {400.0f, 300.0f}; }

    std::vector<Vector<float, 4>> colours;
};

// The dialog's questions answered from a script; what it showed is kept.
class ScriptedOverlayUi final : public OverlayDialogUi
{
public:
    struct Message
    {
        std::string text;
        std::string caption;
        MessageIcon icon;
    };

    std::optional<std::string> AskOpenFileName(std::string_view title, std::string_view wildcard) override
    {
        titles.emplace_back(title);
        wildcards.emplace_back(wildcard);
        if (files.empty())
            return std::nullopt;
        auto file = files.front();
        files.pop_front();
        return file;
    }
    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override
    {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    bool AskYesNo(std::string_view text, std::string_view caption) override
    {
        questions.push_back({std::string(text), std::string(caption), MessageIcon::Warning});
        const bool yes = answers.empty() ? false : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return yes;
    }
    std::shared_ptr<Image> TakeCameraSnapshot() override
    {
        ++cameraShown;
        return snapshot;
    }

    std::deque<std::optional<std::string>> files;
    std::deque<bool> answers;
    std::shared_ptr<Image> snapshot;
    std::vector<std::string> titles;
    std::vector<std::string> wildcards;
    std::vector<Message> messages;
    std::vector<Message> questions;
    int cameraShown = 0;
};

// Window tests with the overlays' graphics installed.
class OverlayWindowTest : public GlWindowTest
{
protected:
    static void Mouse(wxWindow* window, wxEventType type, float x, float y)
    {
        wxMouseEvent event(type);
        event.m_x = static_cast<int>(x);
        event.m_y = static_cast<int>(y);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    static void Command(wxWindow* window, wxEventType type, int id)
    {
        wxCommandEvent event(type, id);
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
    }

    // The red, green and blue bytes of a pixel.
    static std::array<int, 3> Pixel(const Image& image, int x, int y)
    {
        const std::uint8_t* p =
            image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * image.GetChannels();
        return {p[0], p[1], p[2]};
    }

    GraphicsOverlayAdapter graphics;
};

} // namespace qel::test
