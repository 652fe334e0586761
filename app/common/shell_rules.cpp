/*
 * Works out the shell's texts and decisions from plain values: strings, sizes and flags go in, and
 * the result comes back without touching a window or a file. What depends on the platform is
 * handed in, as the comparison of two file names or the measure of a text's width. The shortening
 * functions build on each other: boxText cuts a text into runs for abbreviateName, which falls
 * back on shortenMiddle. RecentNames alone keeps state between calls.
 */
#include "app/common/shell_rules.h"

#include <algorithm>

namespace kelm::shell {

namespace {

bool isSeparator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// The root of an absolute path: "/", or "C:/" (or "C:\").
std::size_t rootLength(std::u16string_view path)
{
    // "C:" without a separator after it is not taken for a root, so "C:name" has a root of length
    // 0.
    if (path.size() >= 3 && path[1] == u':' && isSeparator(path[2]))
        return 3;
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isOpeningMark(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'(' || c == u'[' || c == u'<';
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A start at or past the end gives npos, so a caller may go on from the separator found plus one
// without a check.
std::size_t findSeparator(std::u16string_view path, std::size_t from)
{
    for (std::size_t i = from; i < path.size(); ++i) {
        if (isSeparator(path[i]))
            return i;
    }
    return std::u16string_view::npos;
}

} // namespace

std::u16string frameTitle(std::u16string_view documentTitle, std::u16string_view windowTitle)
{
    std::u16string title(documentTitle);
    title += u" - ";
    title += windowTitle;
    return title;
}

std::string docStringField(std::string_view templateString, int index)
{
    std::size_t start = 0;
    // Each pass moves start behind one more line feed: for "a\nb\nc" and index 1, start becomes 2
    // and the field ends at 3, giving "b".
    for (int field = 0; field < index; ++field) {
        const std::size_t end = templateString.find('\n', start);
        if (end == std::string_view::npos)
            return {};
        start = end + 1;
    }
    const std::size_t end = templateString.find('\n', start);
    return std::string(templateString.substr(start, end == std::string_view::npos ? end : end - start));
}

RecentNames::RecentNames(int size, SameFile sameFile) : m_size(size), m_sameFile(std::move(sameFile)) {}

void RecentNames::add(const std::u16string& name)
{
    // Erased before the insertion, so that a file already listed takes its new spelling and costs
    // the oldest entry no place.
    std::erase_if(m_names, [&](const std::u16string& entry) { return m_sameFile(entry, name); });
    m_names.insert(m_names.begin(), name);
    // A negative size counts as 0; cast as it stands it would become a huge limit.
    if (m_names.size() > std::size_t(std::max(m_size, 0)))
        m_names.resize(std::size_t(std::max(m_size, 0)));
}

void RecentNames::remove(int index)
{
    if (index >= 0 && std::size_t(index) < m_names.size())
        m_names.erase(m_names.begin() + index);
}

void RecentNames::load(const std::vector<std::u16string>& stored)
{
    m_names.clear();
    for (const std::u16string& name : stored) {
        if (int(m_names.size()) >= m_size)
            break;
        // The first of several names for one file stays, which is the newest, as the list is
        // stored newest first. A skipped entry uses up no place.
        if (name.empty() || std::any_of(m_names.begin(), m_names.end(),
                                        [&](const auto& entry) { return m_sameFile(entry, name); }))
            continue;
        m_names.push_back(name);
    }
}

std::u16string recentEntryName(std::u16string_view format, int index)
{
    std::u16string name(format);
    const std::size_t at = name.find(u"%d");
    // A format without "%d" gives the same name for every index.
    if (at == std::u16string::npos)
        return name;
    const std::string number = std::to_string(index + 1);
    return name.replace(at, 2, std::u16string(number.begin(), number.end()));
}

std::u16string shortenMiddle(std::u16string_view text, int maxLength)
{
    const std::size_t nMax = std::size_t(std::max(maxLength, 0));
    if (text.size() <= nMax)
        return std::u16string(text);
    const std::u16string_view ellipsis = u"...";
    // With room for three characters or fewer only dots are shown; beyond this point the
    // subtractions below cannot wrap around.
    if (nMax <= ellipsis.size())
        return std::u16string(ellipsis.substr(0, nMax));
    // The odd character goes to the head: a limit of 10 leaves 7, of which 4 are head and 3 tail.
    std::size_t head = (nMax - ellipsis.size() + 1) / 2;
    std::size_t tail = nMax - ellipsis.size() - head;
    // A cut that would part a surrogate pair gives up the half on its side, so the result may be
    // shorter than the limit.
    if (head > 0 && isHighSurrogate(text[head - 1]))
        --head;
    if (tail > 0 && isLowSurrogate(text[text.size() - tail]))
        --tail;
    std::u16string shortened(text.substr(0, head));
    shortened += ellipsis;
    shortened += text.substr(text.size() - tail);
    return shortened;
}

std::u16string abbreviateName(std::u16string_view path, int maxLength)
{
    const std::size_t nMax = std::size_t(std::max(maxLength, 0));
    if (path.size() <= nMax)
        return std::u16string(path);
    std::size_t lastSeparator = std::u16string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (isSeparator(path[i]))
            lastSeparator = i;
    }
    const std::u16string_view fileName =
        lastSeparator == std::u16string_view::npos ? path : path.substr(lastSeparator + 1);
    const std::size_t root = rootLength(path);
    // Drop leading folders one at a time until the rest fits behind "root...".
    for (std::size_t slash = findSeparator(path, root); slash != std::u16string_view::npos;
         slash = findSeparator(path, slash + 1)) {
        // For "C:/work/bench/run.bin" and a limit of 20, the first try "C:/.../bench/run.bin" just
        // fits; with 16 the next one, "C:/.../run.bin", is taken. The search starts behind the
        // root, so its own separator is not a cut.
        std::u16string candidate(path.substr(0, root));
        candidate += u"...";
        candidate += path.substr(slash);
        if (candidate.size() <= nMax)
            return candidate;
    }
    // A name of any length, even one without folders, must not widen a menu past the screen.
    return shortenMiddle(fileName, maxLength);
}

std::u16string boxText(std::u16string_view text, int maxRun)
{
    std::u16string shown;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        // A quote or bracket before a path stays before its root.
        std::size_t lead = start;
        // Otherwise rootLength would see the mark first and find no root. The marks are bounded by
        // maxRun and taken off the limit below, so the whole run keeps to it.
        while (lead < end && lead - start < std::size_t(std::max(maxRun, 0)) && isOpeningMark(text[lead]))
            ++lead;
        shown += text.substr(start, lead - start);
        shown += abbreviateName(text.substr(lead, end - lead), maxRun - int(lead - start));
        // Blanks and line breaks are copied as they are, so the text's lines stay.
        for (start = end; start < text.size() && isBlank(text[start]); ++start)
            shown += text[start];
    }
    return shown;
}

namespace {

constexpr std::u16string_view kEllipsis = u"…";

// head, then `keep` characters of body around the ellipsis in its middle, two
// thirds of them from its end (a file's name, a failure's reason), never
// splitting a surrogate pair.
std::u16string withMiddleOf(std::u16string_view head, std::u16string_view body, std::size_t keep)
{
    // A keep of 10 gives 3 in front and 7 at the back. keep must not exceed the body's length.
    std::size_t front = keep / 3;
    std::size_t back = keep - front;
    if (front > 0 && isHighSurrogate(body[front - 1]))
        --front;
    // With back at 0 the index would lie one past the body's end, hence the test before it.
    if (back > 0 && isLowSurrogate(body[body.size() - back]))
        --back;
    std::u16string shown(head);
    shown += body.substr(0, front);
    shown += kEllipsis;
    shown += body.substr(body.size() - back);
    return shown;
}

std::u16string withStartOf(std::u16string_view text, std::size_t keep)
{
    if (keep > 0 && isHighSurrogate(text[keep - 1]))
        --keep;
    std::u16string shown(text.substr(0, keep));
    shown += kEllipsis;
    return shown;
}

// The largest keep in [0, most) for which make(keep) fits, or nullopt when not
// even make(0) does. The widths grow with keep.
std::optional<std::u16string> longestThatFits(std::size_t most, int width,
                                              const std::function<int(std::u16string_view)>& measure,
                                              const std::function<std::u16string(std::size_t)>& make)
{
    std::u16string best = make(0);
    if (measure(best) > width)
        return std::nullopt;
    // Halving needs few measurements: of 100 lengths it tries 50, then 25 or 75, about seven in
    // all. middle stays below high, so make is never asked for the whole text.
    std::size_t low = 0, high = most; // make(low) fits; make(high) is the whole, which does not
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        std::u16string candidate = make(middle);
        if (measure(candidate) <= width) {
            low = middle;
            best = std::move(candidate);
        } else {
            high = middle;
        }
    }
    return best;
}

} // namespace

std::u16string elideMessageText(std::u16string_view text, int width,
                                const std::function<int(std::u16string_view)>& measure)
{
    // Past this line the whole text is known to be too wide, which longestThatFits relies on for
    // its upper bound.
    if (measure(text) <= width)
        return std::u16string(text);
    if (const std::size_t mark = text.find(kMessageLogMark); mark != std::u16string_view::npos) {
        const std::size_t part = mark + std::u16string_view(kMessageLogMark).size();
        // The head runs through the label's ": ", so the figures and the label are never cut.
        // Without a label it ends right behind the mark.
        const std::size_t label = text.find(u": ", part);
        const std::size_t body = label == std::u16string_view::npos ? part : label + 2;
        const std::u16string_view head = text.substr(0, body);
        const std::u16string_view rest = text.substr(body);
        if (auto shown = longestThatFits(rest.size(), width, measure,
                                         [&](std::size_t keep) { return withMiddleOf(head, rest, keep); }))
            return *shown;
    }
    // Reached without a mark, or when the head and "…" alone are too wide; now the figures may be
    // cut too.
    if (auto shown = longestThatFits(text.size(), width, measure,
                                     [&](std::size_t keep) { return withStartOf(text, keep); }))
        return *shown;
    // Not even "…" fits, and an empty text keeps the promise about the width.
    return {};
}

std::u16string openFailedText(std::u16string_view message, std::u16string_view path,
                              std::u16string_view reason)
{
    std::u16string text(message);
    text += u'\n';
    text += path;
    text += u'\n';
    text += reason;
    text += u'.';
    return text;
}

std::u16string recentMenuText(int index, std::u16string_view displayName)
{
    const std::string number = std::to_string(index + 1);
    // The "&" makes the number's first digit the entry's access key; one in the name must be
    // doubled to show as itself.
    std::u16string text = u"&" + std::u16string(number.begin(), number.end()) + u" ";
    for (char16_t c : displayName) {
        if (c == u'&')
            text += u'&';
        text += c;
    }
    return text;
}

bool saveNeedsDialog(const SaveTarget& target)
{
    // Only a file that exists, can be written and is empty is saved without asking.
    return !target.hasPath || !target.exists || !target.writable || target.size > 0;
}

std::optional<std::u16string> documentArgument(const std::vector<std::u16string>& parameters,
                                               bool slashIsSwitch)
{
    // The order decides: the first parameter that is no switch wins. A value standing as its own
    // parameter after a switch is not tied to it and counts as the document.
    for (const std::u16string& parameter : parameters) {
        // A lone "-" is an empty switch, not a file name.
        const bool isSwitch =
            !parameter.empty() && (parameter[0] == u'-' || (slashIsSwitch && parameter[0] == u'/'));
        if (!isSwitch)
            return parameter;
    }
    return std::nullopt;
}

std::u16string registryText(const unsigned char* data, std::size_t size)
{
    std::u16string text;
    // Testing i + 1 leaves out an odd last byte and also holds for size 0, where size - 1 would
    // wrap around.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        // Put together byte by byte, so neither the data's alignment nor the machine's byte order
        // matters: 41 00 gives "A".
        const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The second half is consumed here, or the next pass would take it for a lone
            // one.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a surrogate without its pair
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Four, six and six bits: U+AC00 becomes EA B0 80. The replacement character also
            // passes through this branch.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // 0 stands for a byte that cannot begin a sequence: a continuation byte, or one from F8
        // up.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // Checked before any further byte is read, so a sequence cut off by the end of the text is
        // not read past it.
        bool valid = length > 0 && i + std::size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not characters.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused. valid
        // implies a length of 1 to 4, which keeps the index within the table.
        if (valid && (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            valid = false;
        if (!valid) {
            out += u'\uFFFD';
            // Only one byte is passed over, so that a good character behind a broken start
            // survives: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // Undoes toUtf8's sum: the upper ten bits go to the first half, the lower ten to the
            // second.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += std::size_t(length);
    }
    return out;
}

} // namespace kelm::shell
