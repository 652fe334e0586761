#include "core/bounded_reader.h"

#include <algorithm>
#include <vector>

namespace kelm {

BoundedLineReader::BoundedLineReader(std::size_t maxLineBytes) : m_max(maxLineBytes) {}

void BoundedLineReader::deliver(const Each& each, bool ended)
{
    Line line;
    line.number = ++m_number;
    line.bytes = m_bytes;
    line.tooLong = m_bytes > m_max;
    line.ended = ended;
    if (!line.tooLong)
        line.text = m_line;
    each(line);
    m_line.clear();
    m_bytes = 0;
}

void BoundedLineReader::feed(const char* data, std::size_t size, const Each& each)
{
    const char* const end = data + size;
    while (data < end) {
        const char* const feedAt = std::find(data, end, '\n');
        const std::size_t length = static_cast<std::size_t>(feedAt - data);
        // Only what still fits is kept; one byte beyond says that the line is too long.
        if (m_bytes <= m_max) {
            const std::size_t room = m_max + 1 - static_cast<std::size_t>(m_bytes);
            m_line.append(data, std::min(length, room));
            if (m_line.size() > m_max) {
                m_line.clear();
                m_line.shrink_to_fit();
            }
        }
        m_bytes += length;
        if (feedAt == end)
            return;
        deliver(each, true);
        data = feedAt + 1;
    }
}

void BoundedLineReader::finish(const Each& each)
{
    if (m_bytes > 0)
        deliver(each, false);
}

// The nesting and the widest object of JSON text, without parsing it: brackets
// outside strings. Text that is not JSON may be miscounted; its parse then fails.
std::string jsonShapeError(std::string_view text, const ReadBounds& bounds)
{
    struct Level
    {
        bool object;
        std::size_t members;
    };
    std::vector<Level> levels;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (levels.size() >= bounds.maxDepth)
                return "nested deeper than " + std::to_string(bounds.maxDepth) + " levels";
            levels.push_back({c == '{', 1});
            break;
        case '}':
        case ']':
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            if (!levels.empty() && levels.back().object && ++levels.back().members > bounds.maxMembers)
                return "an object of more than " + std::to_string(bounds.maxMembers) + " members";
            break;
        default:
            break;
        }
    }
    return {};
}

BoundedJson parseBoundedJson(std::string_view text, const ReadBounds& bounds)
{
    BoundedJson out;
    if (text.size() > bounds.maxLineBytes) {
        out.error = "longer than " + byteSizeWords(bounds.maxLineBytes);
        out.refused = true;
        return out;
    }
    out.error = jsonShapeError(text, bounds);
    out.refused = !out.ok();
    if (out.refused)
        return out;
    try {
        out.value = nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::ordered_json::parse_error& e) {
        out.value = nullptr;
        out.error = "not JSON at byte " + std::to_string(e.byte);
    } catch (const nlohmann::ordered_json::out_of_range&) {
        out.value = nullptr;
        out.error = "a number beyond the range of a double";
    }
    return out;
}

BoundedJson parseBoundedDocument(std::string_view text, const ReadBounds& bounds)
{
    ReadBounds document = bounds;
    document.maxLineBytes = bounds.maxDocumentBytes;
    return parseBoundedJson(text, document);
}

std::string byteSizeWords(std::uint64_t bytes)
{
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

} // namespace kelm
