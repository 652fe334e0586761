#include "core/bounded_reader.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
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

// The nesting, the widest object and the values of JSON text, without parsing
// it: brackets and commas outside strings. Text that is not JSON may be
// miscounted; its parse then fails.
std::string jsonShapeError(std::string_view text, const ReadBounds& bounds)
{
    struct Level
    {
        bool object;
        std::size_t members;
    };
    std::vector<Level> levels;
    // At most one value more than the containers and the commas between their values.
    std::size_t values = 1;
    const auto tooMany = [&] { return "more than " + std::to_string(bounds.maxValues) + " values"; };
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
            if (++values > bounds.maxValues)
                return tooMany();
            break;
        case '}':
        case ']':
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            if (!levels.empty() && levels.back().object && ++levels.back().members > bounds.maxMembers)
                return "an object of more than " + std::to_string(bounds.maxMembers) + " members";
            if (++values > bounds.maxValues)
                return tooMany();
            break;
        default:
            break;
        }
    }
    return {};
}

namespace {

using Json = nlohmann::ordered_json;

// Builds the value as nlohmann's own parser does, except that an object's
// members are appended, each key found among those before it through a hash
// of its own: the ordered object searches its members for every key it is
// given, which makes reading an object of n members take n * n / 2
// comparisons (a log of objects of some thousand members each took minutes).
// As there, a key given twice keeps its first place and its last value.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Json& root) : m_root(root) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(Json::string_t& k)
    {
        m_levels.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e)
    {
        m_error = e.id == 406 ? "a number beyond the range of a double"
                              : "not JSON at byte " + std::to_string(position);
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Level
    {
        Json* value;
        std::string key;                                 // the member under way, in an object
        std::unordered_map<std::string, std::size_t> at; // an object's keys and their places
    };

    // The value in its place: the root, an array's next element or the object's member.
    Json* place(Json&& value)
    {
        if (m_levels.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Level& level = m_levels.back();
        if (level.value->is_array()) {
            Json::array_t& array = level.value->get_ref<Json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        Json::object_t& object = level.value->get_ref<Json::object_t&>();
        const auto [found, added] = level.at.try_emplace(level.key, object.size());
        if (!added) {
            Json& member = object.begin()[static_cast<std::ptrdiff_t>(found->second)].second;
            member = std::move(value);
            return &member;
        }
        Json::object_t::Container& members = object;
        members.emplace_back(std::move(level.key), std::move(value));
        return &members.back().second;
    }
    bool put(Json&& value)
    {
        place(std::move(value));
        return true;
    }
    bool open(Json&& empty)
    {
        Json* value = place(std::move(empty));
        m_levels.push_back({value, {}, {}});
        return true;
    }
    bool close()
    {
        m_levels.pop_back();
        return true;
    }

    Json& m_root;
    std::vector<Level> m_levels;
    std::string m_error;
};

} // namespace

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
    DocumentBuilder builder(out.value);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        out.value = nullptr;
        out.error = builder.error();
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
