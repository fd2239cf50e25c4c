#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Word/WordDocument.h"

namespace qel {

class Image;

// The report's word processor: one document written at a moving cursor,
// with the operations and status codes of an automated word processor, that
// produces a .docx file (WordprocessingML) instead of driving another
// program. Used on one thread.
class WordAutomation
{
public:
    // Result of the last operation.
    static constexpr std::int32_t StatusSuccess = 0;
    static constexpr std::int32_t StatusNotAvailable = 1;
    // The document could not be created or written.
    static constexpr std::int32_t StatusNoDocumentCreated = 2;
    // A writing operation came before AddDocument.
    static constexpr std::int32_t StatusNoDocument = 3;

    // Result codes as the automation interface gives them.
    static constexpr std::int32_t ResultOk = 0;
    static constexpr std::int32_t ResultFail = static_cast<std::int32_t>(0x80004005u);

    static std::unique_ptr<WordAutomation> Create();
    ~WordAutomation();
    WordAutomation(const WordAutomation&) = delete;
    WordAutomation& operator=(const WordAutomation&) = delete;

    std::int32_t GetStatus() const noexcept { return m_status; }
    std::int32_t GetLastResult() const noexcept { return m_lastResult; }

    // Starts a new, empty document (one before it is dropped).
    void AddDocument();
    // Nothing to show while the document is written; kept for callers that
    // make the document visible. The status is unchanged.
    std::int32_t SetVisible(bool visible);

    void TypeText(std::string_view text);
    void SetFontName(std::string_view name);
    void SetFontSize(std::int32_t points);
    void SetBold(bool bold);
    // Components in 0..1; see PackColor.
    void SetFontColor(float red, float green, float blue);
    // Inserts the image the program last put on the clipboard (nothing when
    // there is none).
    void Paste();
    // Inserts a picture rendered for the report, without the clipboard.
    void InsertPicture(const Image& image);
    void InsertPageBreak();

    // Writes the document. On failure the status becomes
    // StatusNoDocumentCreated and GetErrorText names the file and the
    // reason; there is nothing to write before AddDocument (status 3).
    bool Save(const std::filesystem::path& path);
    const std::string& GetErrorText() const noexcept { return m_errorText; }

    const WordDocument* GetDocument() const noexcept { return m_document.get(); }

    // The integer part of each component times 255: red in bits 0-7, green
    // in 8-15, blue in 16-23. Components are held to 0..1 first.
    static std::int32_t PackColor(float red, float green, float blue);

    // Keeps a copy of every image the program puts on the clipboard from
    // now on, for Paste: wraps the clipboard sink installed now. Create
    // calls it once per process.
    static void TrackClipboard();

private:
    WordAutomation() = default;
    // Status 3 and false when there is no document to write to.
    bool Writable();

    std::unique_ptr<WordDocument> m_document;
    WordRunFormat m_format;
    std::int32_t m_status = StatusSuccess;
    std::int32_t m_lastResult = ResultOk;
    std::string m_errorText;
};

} // namespace qel
