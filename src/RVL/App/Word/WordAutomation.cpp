#include "RVL/App/Word/WordAutomation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Clipboard.h"

namespace qel {

namespace {

std::shared_ptr<const Image>& LastClipboardImage()
{
    static std::shared_ptr<const Image> image;
    return image;
}

std::int32_t ColorByte(float component)
{
    // NaN counts as nothing of the colour.
    const float held = std::isnan(component) ? 0.0f : std::clamp(component, 0.0f, 1.0f);
    return static_cast<std::int32_t>(held * 255.0f);
}

} // namespace

std::unique_ptr<WordAutomation> WordAutomation::Create()
{
    static const bool tracking = (TrackClipboard(), true);
    (void)tracking;
    return std::unique_ptr<WordAutomation>(new WordAutomation());
}

WordAutomation::~WordAutomation() = default;

void WordAutomation::TrackClipboard()
{
    Clipboard::ImageSink previous = Clipboard::SetImageSink({});
    Clipboard::SetImageSink([previous = std::move(previous)](const Image& image) {
        if (previous)
            previous(image);
        LastClipboardImage() = std::make_shared<const Image>(image);
    });
}

std::int32_t WordAutomation::PackColor(float red, float green, float blue)
{
    return ColorByte(red) | (ColorByte(green) << 8) | (ColorByte(blue) << 16);
}

void WordAutomation::AddDocument()
{
    m_document = std::make_unique<WordDocument>();
    m_format = {};
    m_lastResult = ResultOk;
    m_status = StatusSuccess;
}

std::int32_t WordAutomation::SetVisible(bool)
{
    m_lastResult = ResultOk;
    return m_lastResult;
}

bool WordAutomation::Writable()
{
    if (m_document)
        return true;
    m_status = StatusNoDocument;
    return false;
}

void WordAutomation::TypeText(std::string_view text)
{
    if (!Writable())
        return;
    m_document->AddText(text, m_format);
    m_status = StatusSuccess;
}

void WordAutomation::SetFontName(std::string_view name)
{
    if (!Writable())
        return;
    m_format.fontName = std::string(name);
    m_status = StatusSuccess;
}

void WordAutomation::SetFontSize(std::int32_t points)
{
    if (!Writable())
        return;
    m_format.fontSize = points;
    m_lastResult = ResultOk;
    m_status = StatusSuccess;
}

void WordAutomation::SetBold(bool bold)
{
    if (!Writable())
        return;
    m_format.bold = bold;
    m_lastResult = ResultOk;
    m_status = StatusSuccess;
}

void WordAutomation::SetFontColor(float red, float green, float blue)
{
    if (!Writable())
        return;
    m_format.color = PackColor(red, green, blue);
    m_lastResult = ResultOk;
    m_status = StatusSuccess;
}

void WordAutomation::Paste()
{
    if (!Writable())
        return;
    if (const std::shared_ptr<const Image> image = LastClipboardImage())
        m_document->AddPicture(*image);
    m_status = StatusSuccess;
}

void WordAutomation::InsertPicture(const Image& image)
{
    if (!Writable())
        return;
    m_document->AddPicture(image);
    m_status = StatusSuccess;
}

void WordAutomation::InsertPageBreak()
{
    if (!Writable())
        return;
    m_document->AddPageBreak();
    m_status = StatusSuccess;
}

bool WordAutomation::Save(const std::filesystem::path& path)
{
    if (!Writable())
        return false;
    const auto saved = m_document->Save(path);
    if (!saved)
    {
        m_errorText = fmt::format("The report could not be written to \"{}\": {}", path.string(), saved.error());
        m_lastResult = ResultFail;
        m_status = StatusNoDocumentCreated;
        LogError(m_errorText);
        return false;
    }
    m_errorText.clear();
    m_status = StatusSuccess;
    return true;
}

} // namespace qel
