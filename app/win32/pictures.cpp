#include "app/win32/pictures.h"

#include "res/app_resources.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace kelm::win32 {

namespace {

// A top-down 32-bit DIB section of the picture; where the picture is transparent
// it holds maskColour (0xRRGGBB) when one is given, else alpha 0.
HBITMAP createBitmap(const kelm::res::Picture& picture, const std::uint32_t* maskColour)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t pixel = picture.pixels[i];
        const bool transparent = (pixel >> 24) == 0;
        // A DIB's pixel is 0xAARRGGBB in memory order B, G, R, A: as decoded.
        out[i] = transparent && maskColour ? *maskColour : pixel;
    }
    ::GdiFlush();
    return bitmap;
}

HICON createIcon(const kelm::res::Picture& picture)
{
    HBITMAP colour = createBitmap(picture, nullptr);
    // The AND mask: set where the picture is transparent.
    const int stride = ((picture.width + 15) / 16) * 2;
    std::vector<std::uint8_t> mask(std::size_t(stride) * std::size_t(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if ((picture.pixels[std::size_t(y * picture.width + x)] >> 24) == 0)
                mask[std::size_t(y * stride + x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
    }
    HBITMAP maskBitmap = ::CreateBitmap(picture.width, picture.height, 1, 1, mask.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = maskBitmap;
    HICON icon = colour && maskBitmap ? ::CreateIconIndirect(&info) : nullptr;
    if (colour)
        ::DeleteObject(colour);
    if (maskBitmap)
        ::DeleteObject(maskBitmap);
    return icon;
}

} // namespace

HICON resourceIcon(int id, int size)
{
    static std::map<std::pair<int, int>, HICON> made;
    const auto key = std::make_pair(id, size);
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    // The program's own icon resource when it carries one (the same pictures);
    // else the image of the resource data nearest in size.
    if (HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                     IMAGE_ICON, size, size, LR_DEFAULTCOLOR))) {
        made[key] = icon;
        return icon;
    }
    std::optional<kelm::res::Picture> best;
    for (const auto& data : kelm::res::iconPictureData(id)) {
        auto picture = kelm::res::decodeXpm(data);
        if (picture && (!best || std::abs(picture->width - size) < std::abs(best->width - size)))
            best = std::move(picture);
    }
    HICON icon = best ? createIcon(*best) : nullptr;
    made[key] = icon;
    return icon;
}

HIMAGELIST toolBarImages(int buttonWidth, int buttonHeight)
{
    const auto picture = kelm::res::decodeXpm(kelm::res::toolBarPictureData());
    if (!picture || picture->height != buttonHeight || buttonWidth <= 0)
        return nullptr;
    // Magenta stands for the transparent parts, as image lists mask by colour.
    constexpr std::uint32_t kMask = 0x00FF00FF;
    HBITMAP strip = createBitmap(*picture, &kMask);
    if (!strip)
        return nullptr;
    HIMAGELIST images = ::ImageList_Create(buttonWidth, buttonHeight, ILC_COLOR24 | ILC_MASK,
                                           picture->width / buttonWidth, 0);
    if (images && ::ImageList_AddMasked(images, strip, RGB(0xFF, 0x00, 0xFF)) < 0) {
        ::ImageList_Destroy(images);
        images = nullptr;
    }
    ::DeleteObject(strip);
    return images;
}

} // namespace kelm::win32
