// The window's checks of the settings it reads, fed the values directly (the
// toolkit's own settings file parser is not ours): the recent files as the
// registry's bytes of each string value, the rate chart's place as the
// registry's DWORDs (Qt's integers go through the same check), and a text for
// the rules that shorten names for the menu and the message boxes.
//
// The input: four recent entries, each a length byte and that many bytes;
// a byte whose low four bits say which place values are there; four 32-bit
// values; then the text, as UTF-8.
#include "fuzz/fuzz_target.h"

#include "app/common/rate_chart_view.h"
#include "app/common/shell_rules.h"

#include <algorithm>

namespace fuzz_window_settings {

using kelm::shell::kRateChartFarAway;
using kelm::shell::kRateChartMaxExtent;

bool hasLoneSurrogate(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

void checkShortened(std::u16string_view text, int max)
{
    const std::u16string shown = kelm::shell::abbreviateName(text, max);
    KELM_PROMISE(shown.size() <= std::size_t(std::max(max, 0)), "a name within its length");
    KELM_PROMISE(text.size() > std::size_t(std::max(max, 0)) || shown == text,
                 "a name that fits stays whole");
    KELM_PROMISE(hasLoneSurrogate(text) || !hasLoneSurrogate(shown), "no character split");
}

void checkBoxText(std::u16string_view text, int maxRun)
{
    const std::u16string shown = kelm::shell::boxText(text, maxRun);
    std::size_t run = 0;
    for (char16_t c : shown) {
        run = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' ? 0 : run + 1;
        KELM_PROMISE(run <= std::size_t(std::max(maxRun, 0)), "no run beyond its length in a box");
    }
    KELM_PROMISE(hasLoneSurrogate(text) || !hasLoneSurrogate(shown), "no character split in a box");
}

} // namespace fuzz_window_settings

KELM_FUZZ_TARGET(window_settings)
{
    using namespace fuzz_window_settings;
    kelm::fuzz::ByteSource in(data, size);

    // The recent files, as the registry holds them, loaded as both shells load them.
    std::vector<std::u16string> stored;
    for (int i = 0; i < kelm::shell::kMaxRecentFiles; ++i) {
        const std::string_view bytes = in.part();
        stored.push_back(
            kelm::shell::registryText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        KELM_PROMISE(stored.back().size() <= bytes.size() / 2 &&
                         stored.back().find(u'\0') == std::u16string::npos,
                     "a registry string ends at its first NUL");
    }
    kelm::shell::RecentNames recent(kelm::shell::kMaxRecentFiles,
                                    [](const std::u16string& a, const std::u16string& b) { return a == b; });
    recent.load(stored);
    const auto& names = recent.names();
    KELM_PROMISE(names.size() <= std::size_t(kelm::shell::kMaxRecentFiles), "at most four recent files");
    std::size_t from = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        KELM_PROMISE(!names[i].empty(), "no empty recent file");
        KELM_PROMISE(std::count(names.begin(), names.end(), names[i]) == 1, "each recent file once");
        const auto at = std::find(stored.begin() + std::ptrdiff_t(from), stored.end(), names[i]);
        KELM_PROMISE(at != stored.end(), "the recent files in their stored order");
        from = std::size_t(at - stored.begin()) + 1;
        checkShortened(names[i], kelm::shell::kMaxRecentDisplayLength);
        const std::u16string menu = kelm::shell::recentMenuText(int(i), names[i]);
        const std::u16string number = u"&" + std::u16string(1, char16_t(u'1' + i)) + u" ";
        KELM_PROMISE(menu.rfind(number, 0) == 0, "a recent file's menu text begins with its number");
        std::u16string undone;
        for (std::size_t k = number.size(); k < menu.size(); ++k) {
            undone += menu[k];
            if (menu[k] == u'&') {
                KELM_PROMISE(k + 1 < menu.size() && menu[k + 1] == u'&', "every & doubled");
                ++k;
            }
        }
        KELM_PROMISE(undone == names[i], "the menu shows the name");
    }

    // The rate chart's place, as DWORDs read back as the signed values they were written from.
    const auto present = in.take<std::uint8_t>();
    std::optional<std::int64_t> values[4];
    for (int k = 0; k < 4; ++k) {
        const auto dword = in.take<std::uint32_t>();
        if (present & (1u << k))
            values[k] = std::int32_t(dword);
    }
    const auto place = kelm::shell::keptRateChartPlace(values[0], values[1], values[2], values[3]);
    KELM_PROMISE(!place || (values[0] && values[1] && values[2] && values[3]), "a place of four kept values");
    if (place) {
        KELM_PROMISE(place->left == *values[0] && place->top == *values[1] && place->width == *values[2] &&
                         place->height == *values[3],
                     "the kept place as it was kept");
        KELM_PROMISE(place->width > 0 && place->width <= kRateChartMaxExtent && place->height > 0 &&
                         place->height <= kRateChartMaxExtent,
                     "a size within bounds");
        KELM_PROMISE(std::abs(std::int64_t(place->left)) <= kRateChartFarAway &&
                         std::abs(std::int64_t(place->top)) <= kRateChartFarAway,
                     "a corner that its size cannot overflow");
    }

    // A text as the shells shorten it: for a menu, for a box; and the framework's UTF-8.
    const std::string_view utf8 = in.rest();
    const std::u16string text = kelm::shell::fromUtf8(utf8);
    const std::string back = kelm::shell::toUtf8(text);
    KELM_PROMISE(kelm::shell::fromUtf8(back) == text, "UTF-8 and back");
    KELM_PROMISE(!hasLoneSurrogate(text), "UTF-8 holds no lone surrogate");
    checkShortened(text, kelm::shell::kMaxRecentDisplayLength);
    checkShortened(text, int(utf8.size() % 7));
    checkBoxText(text, kelm::shell::kMaxBoxRunLength);
    checkBoxText(text, int(utf8.size() % 5));
}
