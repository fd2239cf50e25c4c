/*
 * Turns a file or a camera frame into an overlay, or throws an Error whose text is meant for the
 * user. ImportOverlayFile branches on the file name: a Gerber layer is built while its messages
 * are captured, and a picture is checked from its header, decoded and checked again. Both picture
 * paths share CheckPictureFits, so a file and a camera frame obey the same size limit. The
 * captured messages go through the global project UI, which is swapped for the duration of the
 * Gerber read.
 */
#include "GUI/Overlay/OverlayImport.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/ProjectUi.h"
#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Image/Image.h"

#include <fmt/format.h>

namespace qel {

namespace {

// Takes the project's messages while a Gerber layer is read, so that the
// user sees the refusal once, in the import's own error box.
class CapturedProjectMessages final : public ProjectUi
{
public:
    // Installs itself as the global project UI for its lifetime and puts the previous one back on
    // destruction, also when an exception unwinds. The previous UI must outlive this object, and
    // nested captures must end in reverse order.
    CapturedProjectMessages() : m_previous(&GetProjectUi()) { SetProjectUi(this); }
    ~CapturedProjectMessages() override { SetProjectUi(m_previous); }
    // A copy would restore the previous UI a second time from its own destructor, perhaps while
    // this one is still capturing.
    CapturedProjectMessages(const CapturedProjectMessages&) = delete;
    CapturedProjectMessages& operator=(const CapturedProjectMessages&) = delete;

    void ShowMessage(std::string_view text, std::string_view, MessageIcon) override
    {
        // Several messages are joined with line breaks, in the order they arrive, without a
        // leading or trailing one.
        if (!m_text.empty())
            m_text += '\n';
        m_text += text;
    }
    SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view caption) override
    {
        // Questions need a real answer, so they still reach the previous UI; message texts alone
        // are held back.
        return m_previous->AskSaveChanges(question, caption);
    }
    std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view name,
                                               std::string_view wildcard) override
    {
        return m_previous->AskSaveFileName(title, name, wildcard);
    }

    const std::string& Text() const { return m_text; }

private:
    ProjectUi* m_previous;
    std::string m_text;
};

// The decoders' reason goes into the box: the log is not where a user
// looks for why a picture was refused.
Error UnreadablePicture(std::string_view reason)
{
    return Error(fmt::format("The file is not a PNG or JPEG picture that can be read: {}.", reason));
}

} // namespace

bool IsGerberFileName(std::string_view path)
{
    // The comparison is case-sensitive: "a.gbr" is a Gerber layer, while "a.GBR" goes to the
    // picture decoder.
    return path.size() > 3 && path.ends_with(".gbr");
}

void CheckPictureFits(std::int32_t width, std::int32_t height, std::int32_t maxTextureSide)
{
    const std::int32_t limit = std::min(maxTextureSide, ImageOverlay::kMaxSide);
    if (width <= limit && height <= limit)
        return;
    // Equality means the card's limit is the smaller one or ties with the overlay's own, so the
    // message names the card. With a card limit of 4096 and a larger kMaxSide, a picture of 5000 x
    // 100 is refused in these words.
    if (limit == maxTextureSide)
        throw Error(fmt::format("The picture of {} x {} pixels is larger than the graphics card can show "
                                "({} x {} pixels at most).",
                                width, height, limit, limit));
    throw Error(fmt::format("The picture of {} x {} pixels is larger than an overlay can be ({} x {} pixels at most).",
                            width, height, limit, limit));
}

std::shared_ptr<ImageOverlay> MakePictureOverlay(const Image& image, std::int32_t maxTextureSide)
{
    // This comes before the size check, which has no lower bound and would let a frame of 0 x 0
    // through.
    if (image.GetData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        throw Error("The camera frame has no pixels.");
    CheckPictureFits(image.GetWidth(), image.GetHeight(), maxTextureSide);
    return std::make_shared<ImageOverlay>(image);
}

std::shared_ptr<Overlay> ImportOverlayFile(std::string_view path, std::int32_t maxTextureSide)
{
    if (IsGerberFileName(path)) {
        // The overlay keeps the text it is given, the one copy while the
        // layer is read and tessellated.
        auto text = std::make_shared<const std::string>(fs::ReadFile(path, 0));
        // Both results are declared outside the inner block, because they are needed after the
        // capture has ended and the previous UI is back.
        std::shared_ptr<GerberOverlay> gerber;
        std::string refusal;
        {
            CapturedProjectMessages messages;
            gerber = std::make_shared<GerberOverlay>(std::move(text));
            // Text() returns a reference into the capturing object, which dies at the end of this
            // block, so the text is copied out.
            refusal = messages.Text();
        }
        // Failure is judged by the overlay itself, not by whether messages arrived; messages from
        // a layer that did not fail are dropped.
        if (gerber->HasFailed())
            throw Error(refusal.empty() ? std::string("The Gerber file could not be read.") : refusal);
        return gerber;
    }
    const std::string bytes = fs::ReadFile(path, 0);
    // This is a view into `bytes`, which must stay alive and unchanged until the picture is
    // decoded.
    const auto encoded = std::as_bytes(std::span(bytes.data(), bytes.size()));
    // A picture too large to draw is refused from its header, before its
    // pixels cost any memory.
    std::string reason;
    const std::optional<ImageSize> size = Image::ReadSize(encoded, reason);
    if (!size)
        throw UnreadablePicture(reason);
    if (size->width <= 0 || size->height <= 0)
        throw UnreadablePicture("the picture has no pixels");
    CheckPictureFits(size->width, size->height, maxTextureSide);
    // The decoder gets the same limit that CheckPictureFits applied to the header's size.
    Image image = Image::LoadFromMemory(encoded, std::min(maxTextureSide, ImageOverlay::kMaxSide), reason);
    if (image.GetData() == nullptr)
        throw UnreadablePicture(reason);
    // The decoded picture is tested on its own, without relying on the size its header announced.
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0)
        throw UnreadablePicture("the picture has no pixels");
    return std::make_shared<ImageOverlay>(std::move(image));
}

} // namespace qel
