#include "RVL/Graphics/MediumFont.h"

namespace qel::Graphics {

namespace {

std::shared_ptr<Font>& MediumFontSlot()
{
    static std::shared_ptr<Font> font;
    return font;
}

} // namespace

void SetMediumFont(std::shared_ptr<Font> font)
{
    MediumFontSlot() = std::move(font);
}

const std::shared_ptr<Font>& GetMediumFont()
{
    return MediumFontSlot();
}

} // namespace qel::Graphics
