#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class Image;

// The character formatting that applies to what is typed next.
struct WordRunFormat
{
    std::optional<std::string> fontName;
    std::optional<std::int32_t> fontSize; // points
    bool bold = false;
    std::optional<std::int32_t> color; // red in bits 0-7, green 8-15, blue 16-23
};

// A WordprocessingML document built front to back, as a typist would: runs
// of formatted text, paragraph ends, page breaks and inline pictures on an
// A4 page, saved as a .docx package that word processors open.
class WordDocument
{
public:
    // A4 with margins of one inch, in twentieths of a point.
    static constexpr std::int64_t PageWidthTwips = 11906;
    static constexpr std::int64_t PageHeightTwips = 16838;
    static constexpr std::int64_t MarginTwips = 1440;
    static constexpr std::int64_t EmuPerTwip = 635;
    static constexpr std::int64_t EmuPerPixel = 9525;
    // Pictures wider than the text column are scaled down to it.
    static constexpr std::int64_t TextWidthEmu = (PageWidthTwips - 2 * MarginTwips) * EmuPerTwip;

    WordDocument() = default;

    // Text in runs of the given format; every "\n" ends the paragraph.
    // Invalid UTF-8 becomes U+FFFD and control characters that XML cannot
    // hold are dropped, so that the document always opens.
    void AddText(std::string_view text, const WordRunFormat& format);
    void AddPageBreak();
    // An inline PNG at its pixel size (9525 EMU a pixel), fitted to the text
    // width. Throws Error for an image without pixels.
    void AddPicture(const Image& image);

    std::size_t GetPictureCount() const noexcept { return m_pictures.size(); }
    // The main part, word/document.xml.
    std::string GetDocumentXml() const;
    // Writes the package, replacing the file; the reason when it cannot.
    std::expected<void, std::string> Save(const std::filesystem::path& path) const;

private:
    struct Picture
    {
        std::string png;
    };

    std::string m_body;      // finished paragraphs
    std::string m_paragraph; // runs of the paragraph being typed
    std::vector<Picture> m_pictures;
};

// "RRGGBB" of a packed colour (red in the low byte).
std::string WordColorHex(std::int32_t color);

} // namespace qel
