/*
 * Turns text, page breaks and pictures into WordprocessingML strings as they arrive, and packs the
 * result into a .docx zip with libzip. Runs collect in m_paragraph until a line feed moves them
 * into m_body as a finished paragraph, while picture bytes wait in m_pictures under numbers
 * counted from 1. GetDocumentXml joins both strings without changing them, so a document can be
 * saved and then written further. Save rebuilds picture names and relationship ids from the same
 * numbers, which ties each drawing to its PNG.
 */
#include "RVL/App/Word/WordDocument.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"

namespace qel {

namespace {

constexpr std::string_view ContentTypesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Default Extension="png" ContentType="image/png"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

constexpr std::string_view PackageRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Appends text as XML character data: well-formed UTF-8 only, invalid
// sequences as U+FFFD, characters XML 1.0 forbids dropped.
void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned char c = bytes[i];
        if (c < 0x80)
        {
            switch (c)
            {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // A carriage return is dropped here, so the lines of CRLF text, which AddText has
                // already split at the line feed, end cleanly.
                if (c >= 0x20 || c == '\t')
                    out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        // Smallest code point that needs this length: C0 80 decodes to 0, below 0x80, and is
        // refused as an overlong form.
        char32_t minimum = 0;
        if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1F, minimum = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0F, minimum = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07, minimum = 0x10000;
        // A stray continuation byte or a lead byte from F8 up leaves length at 0. A sequence cut
        // off by the end of the text fails the size test, before the loop can read past it.
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                code != 0xFFFE && code != 0xFFFF;
        if (valid)
        {
            out.append(text.substr(i, length));
            i += length;
        }
        else
        {
            out += Replacement;
            // Just one byte is skipped, so a valid character after a broken sequence survives: E2
            // 82 41 gives two replacements and then A.
            ++i;
        }
    }
}

// Unset fields add no element, and an empty result drops the w:rPr wrapper, so the run takes the
// document's defaults. The elements follow the order the schema gives them; keep it when adding
// one.
std::string RunProperties(const WordRunFormat& format)
{
    std::string properties;
    if (format.fontName)
    {
        std::string name;
        AppendEscaped(name, *format.fontName);
        properties += fmt::format(R"(<w:rFonts w:ascii="{0}" w:hAnsi="{0}" w:eastAsia="{0}" w:cs="{0}"/>)", name);
    }
    if (format.bold)
        properties += "<w:b/><w:bCs/>";
    if (format.color)
        properties += fmt::format(R"(<w:color w:val="{}"/>)", WordColorHex(*format.color));
    // w:sz counts half points, so 12 points are written as 24; zero or negative sizes are left
    // out.
    if (format.fontSize && *format.fontSize > 0)
        properties += fmt::format(R"(<w:sz w:val="{0}"/><w:szCs w:val="{0}"/>)", 2 * *format.fontSize);
    return properties.empty() ? properties : "<w:rPr>" + properties + "</w:rPr>";
}

struct ZipCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string ZipErrorText(zip_error_t* error)
{
    return zip_error_strerror(error);
}

} // namespace

// 0x00332211 gives "112233"; bits 24-31 are ignored.
std::string WordColorHex(std::int32_t color)
{
    const auto value = static_cast<std::uint32_t>(color);
    return fmt::format("{:02X}{:02X}{:02X}", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void WordDocument::AddText(std::string_view text, const WordRunFormat& format)
{
    const std::string properties = RunProperties(format);
    // For "a\nb" the run a goes into a closed paragraph and b stays open in m_paragraph, where the
    // next call continues. An empty piece adds no run, so a second line feed in a row gives an
    // empty paragraph.
    for (;;)
    {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty())
        {
            m_paragraph += "<w:r>" + properties + R"(<w:t xml:space="preserve">)";
            AppendEscaped(m_paragraph, piece);
            m_paragraph += "</w:t></w:r>";
        }
        if (end == std::string_view::npos)
            break;
        m_body += "<w:p>" + m_paragraph + "</w:p>";
        m_paragraph.clear();
        text.remove_prefix(end + 1);
    }
}

void WordDocument::AddPageBreak()
{
    // The break is a run inside the open paragraph, so text typed next continues that paragraph on
    // the new page.
    m_paragraph += R"(<w:r><w:br w:type="page"/></w:r>)";
}

void WordDocument::AddPicture(const Image& image)
{
    if (image.GetData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        throw Error("A picture without pixels cannot be inserted into the document.");
    // Encoded and stored before any markup is added, so a throw in EncodePNG leaves no drawing
    // that points at a missing picture.
    m_pictures.push_back({image.EncodePNG()});
    const std::size_t number = m_pictures.size();

    std::int64_t cx = std::int64_t{image.GetWidth()} * EmuPerPixel;
    std::int64_t cy = std::int64_t{image.GetHeight()} * EmuPerPixel;
    if (cx > TextWidthEmu)
    {
        // The height is scaled first because it needs the unscaled cx. An image of 1000 by 500
        // pixels is 9525000 by 4762500 EMU and becomes 5731510 by 2865755. The lower bound of 1
        // keeps a very flat image from getting height 0.
        cy = std::max<std::int64_t>(1, cy * TextWidthEmu / cx);
        cx = TextWidthEmu;
    }
    m_paragraph += fmt::format(
        R"(<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">)"
        R"(<wp:extent cx="{0}" cy="{1}"/><wp:docPr id="{2}" name="Picture {2}"/>)"
        R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
        R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic><pic:nvPicPr><pic:cNvPr id="{2}" name="image{2}.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
        R"(<pic:blipFill><a:blip r:embed="rIdImage{2}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
        R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{0}" cy="{1}"/></a:xfrm>)"
        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
        R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)",
        cx, cy, number);
}

std::string WordDocument::GetDocumentXml() const
{
    std::string xml;
    xml.reserve(m_body.size() + m_paragraph.size() + 1024);
    xml += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n"
           R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
           R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
           R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><w:body>)";
    xml += m_body;
    // The open paragraph is closed in the output only, and even an empty one is written, so the
    // body has a paragraph ahead of the section properties.
    xml += "<w:p>" + m_paragraph + "</w:p>";
    xml += fmt::format(R"(<w:sectPr><w:pgSz w:w="{0}" w:h="{1}"/>)"
                       R"(<w:pgMar w:top="{2}" w:right="{2}" w:bottom="{2}" w:left="{2}" w:header="720" )"
                       R"(w:footer="720" w:gutter="0"/></w:sectPr></w:body></w:document>)",
                       PageWidthTwips, PageHeightTwips, MarginTwips);
    return xml;
}

std::expected<void, std::string> WordDocument::Save(const std::filesystem::path& path) const
{
    std::string relationships =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (std::size_t i = 1; i <= m_pictures.size(); ++i)
        relationships += fmt::format(
            R"(<Relationship Id="rIdImage{0}" )"
            R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )"
            R"(Target="media/image{0}.png"/>)",
            i);
    relationships += "</Relationships>";
    // Kept in a local because the parts below hold views of it. libzip does not copy the buffers
    // and may read them as late as zip_close, so document, relationships and m_pictures must stay
    // unchanged until then.
    const std::string document = GetDocumentXml();

    struct Part
    {
        std::string name;
        std::string_view bytes;
    };
    std::vector<Part> parts{{"[Content_Types].xml", ContentTypesXml},
                            {"_rels/.rels", PackageRelsXml},
                            {"word/document.xml", document},
                            {"word/_rels/document.xml.rels", relationships}};
    for (std::size_t i = 0; i < m_pictures.size(); ++i)
        parts.push_back({fmt::format("word/media/image{}.png", i + 1), m_pictures[i].png});

    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive)
    {
        // No archive exists to ask, so the text is built from the bare code and copied out before
        // zip_error_fini frees it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = ZipErrorText(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    for (const Part& part : parts)
    {
        zip_source_t* source = zip_source_buffer(archive.get(), part.bytes.data(), part.bytes.size(), 0);
        if (source == nullptr)
            return std::unexpected(ZipErrorText(zip_get_error(archive.get())));
        const zip_int64_t index =
            zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0)
        {
            // zip_file_add takes the source over on success alone, so a failed add has to free it
            // here.
            zip_source_free(source);
            return std::unexpected(ZipErrorText(zip_get_error(archive.get())));
        }
        // PNG data does not shrink; storing it saves the work.
        if (part.name.ends_with(".png"))
            zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // Written to a temporary file beside the target and renamed: a failed
    // save leaves no half document under the name.
    if (zip_close(archive.get()) != 0)
        return std::unexpected(ZipErrorText(zip_get_error(archive.get())));
    // A successful zip_close has freed the archive, so the deleter must not run on it; after a
    // failed one it still has to.
    archive.release();
    return {};
}

} // namespace qel
