/*
 * Passes images to one process-wide sink, held in a function-local static so that it exists even
 * when first used during static initialisation.
 */
#include "RVL/System/Clipboard.h"

#include "RVL/Base/Error.h"

#include <utility>

namespace qel::Clipboard {

namespace {

ImageSink& Sink()
{
    static ImageSink sink;
    return sink;
}

} // namespace

void SetImage(const Image& image)
{
    const ImageSink& sink = Sink();
    if (!sink)
        throw Error("No clipboard is available to copy the image to.");
    sink(image);
}

ImageSink SetImageSink(ImageSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

} // namespace qel::Clipboard
