// The pictures' data for shells that draw them themselves: the same XPM files
// that the toolkit side reads through its resource system, compiled in here.
#include "res/app_resources.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "res/icons/kelm_test_16.xpm"
#include "res/icons/kelm_test_32.xpm"
#include "res/icons/toolbar.xpm"

namespace kelm::res {

namespace {

// The 32-pixel picture comes first because callers are promised the largest first.
constexpr std::span<const char* const> kIcon128Data[] = {kelm_test_32_xpm, kelm_test_16_xpm};

// Gives 0xAARRGGBB: "#FF8000" becomes 0xFFFF8000, opaque, and "None" becomes 0, transparent.
// Colour names such as "red" and short forms such as "#FFF" give nullopt.
std::optional<std::uint32_t> parseColour(const std::string& text)
{
    if (text == "None" || text == "none")
        return 0x00000000u;
    if (text.size() == 7 && text[0] == '#') {
        char* end = nullptr;
        const unsigned long rgb = std::strtoul(text.c_str() + 1, &end, 16);
        // strtoul stops at the first character that is no hex digit, so "#12G456" ends early and
        // is refused.
        if (end && *end == '\0')
            return 0xFF000000u | std::uint32_t(rgb);
    }
    return std::nullopt;
}

} // namespace

std::span<const char* const> toolBarPictureData()
{
    return toolbar_xpm;
}

std::span<const std::span<const char* const>> iconPictureData(int id)
{
    // Any other id, 129 included, gives an empty span.
    if (id == 128)
        return kIcon128Data;
    return {};
}

std::optional<Picture> decodeXpm(std::span<const char* const> xpm)
{
    if (xpm.empty())
        return std::nullopt;
    int width = 0, height = 0, colours = 0, charsPerPixel = 0;
    std::istringstream header(xpm[0]);
    // One header line, the colours, then the rows: 16 rows with 4 colours need 21 lines. This
    // keeps the indexes below within the span; further lines are ignored.
    if (!(header >> width >> height >> colours >> charsPerPixel) || width <= 0 || height <= 0 ||
        colours <= 0 || charsPerPixel <= 0 || xpm.size() < std::size_t(1 + colours + height))
        return std::nullopt;
    std::map<std::string, std::uint32_t> palette;
    for (int i = 0; i < colours; ++i) {
        const std::string line = xpm[std::size_t(1 + i)];
        // The key is cut by position, not read with >>, because a space may be a pixel's
        // character.
        if (line.size() < std::size_t(charsPerPixel))
            return std::nullopt;
        // "<chars> c <colour>": only the colour key is read.
        std::istringstream rest(line.substr(std::size_t(charsPerPixel)));
        std::string key, value;
        std::optional<std::uint32_t> colour;
        // Reads key and value in pairs, so "s name c #FF0000" passes over the first pair.
        while (rest >> key >> value) {
            if (key == "c") {
                colour = parseColour(value);
                break;
            }
        }
        if (!colour)
            return std::nullopt;
        palette[line.substr(0, std::size_t(charsPerPixel))] = *colour;
    }
    Picture picture{width, height, {}};
    picture.pixels.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const char* row = xpm[std::size_t(1 + colours + y)];
        if (std::strlen(row) < std::size_t(width * charsPerPixel))
            return std::nullopt;
        for (int x = 0; x < width; ++x) {
            // find, not [], so an undeclared key fails the picture instead of adding a transparent
            // entry. With 2 characters per pixel, pixel 3 starts at character 6.
            const auto found = palette.find(std::string(row + x * charsPerPixel, std::size_t(charsPerPixel)));
            if (found == palette.end())
                return std::nullopt;
            picture.pixels.push_back(found->second);
        }
    }
    return picture;
}

} // namespace kelm::res
