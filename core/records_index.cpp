/*
 * Keeps an index of a folder of run records, one JSON object per line. A record's bytes are
 * bounded, parsed and hashed into an IndexEntry, which indexLine turns into text; indexRecord
 * appends that line, while rebuildIndex makes the whole index again from the record files. Reading
 * goes the other way: IndexParser splits the bytes into lines, and entryOfLine accepts or skips
 * each one. Appending and reading share one rule for torn writes: a last line without its newline
 * does not count, and the next append closes it off.
 */
#include "core/records_index.h"

#include "core/acceptance_record.h"
#include "core/sha256.h"
#include "fw/file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#if defined(_WIN32)
#include "fw/utf16.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelm {

namespace {

namespace fs = std::filesystem;

// UTF-8 paths on every system (a Windows path from a narrow string would be read
// in the ANSI code page).
fs::path toPath(const std::string& utf8)
{
#if defined(_WIN32)
    return fs::path(fw::win32::widen(utf8));
#else
    return fs::path(utf8);
#endif
}

// The inverse of toPath, so names read from the folder are UTF-8 like the paths that callers pass
// in.
std::string fromPath(const fs::path& path)
{
#if defined(_WIN32)
    return fw::win32::narrow(path.native());
#else
    return path.native();
#endif
}

// An index line: a few hundred bytes of one flat object (its members nest no deeper).
constexpr ReadBounds kIndexBounds{kIndexLineMax, 4, 64, kIndexLineMax};

// A missing value is written as null and not left out, because entryOfLine refuses a line that
// lacks the key.
nlohmann::ordered_json orNull(const std::optional<std::string>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", as the lab record writes it.
bool isUtcText(std::string_view t)
{
    // Each 0 in the form stands for a digit; other characters must match exactly. Only the shape
    // is tested, not the ranges. The fixed width is what lets rebuildIndex sort start times by
    // plain text comparison.
    static constexpr std::string_view form = "0000-00-00T00:00:00.000Z";
    if (t.size() != form.size())
        return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != form[i])
            return false;
    return true;
}

// Lower case only, so that one hash has one spelling and ids can be compared as text.
bool isSha256Hex(std::string_view t)
{
    return t.size() == 64 && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A name in the folder, never a path out of it.
bool isPlainName(std::string_view name)
{
    // Both separators are refused on either system, so a name means the same wherever the index is
    // read. A NUL is refused because system calls that take C strings would end the name there.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Strict on purpose: one wrong or missing field rejects the whole line, which the parser then
// counts as skipped. Unknown members are ignored.
std::optional<IndexEntry> entryOfLine(std::string_view line)
{
    // The shape is checked against the bounds before the parser builds anything from the line.
    if (!jsonShapeError(line, kIndexBounds).empty())
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is not an object and is refused
    // by the next test.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    IndexEntry e;
    const auto text = [&](const char* key, std::string& out) {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    // The key must be there, as a string or as null. textMember turns null into an empty optional.
    const auto textOrNullField = [&](const char* key, std::optional<std::string>& out) {
        const auto it = j.find(key);
        if (it == j.end() || !(it->is_string() || it->is_null()))
            return false;
        out = textMember(j, key);
        return true;
    };
    // These five have no null form. The id must look like a hash and the path must be a bare name,
    // since it is meant to be joined to the folder.
    if (!text("id", e.id) || !isSha256Hex(e.id) || !text("command", e.command) ||
        !text("verdict", e.verdict) || !text("utc_start", e.utcStart) || !isUtcText(e.utcStart) ||
        !text("path", e.path) || !isPlainName(e.path))
        return std::nullopt;
    for (const auto& [key, field] : {std::pair{"serial", &e.serial},
                                     {"part", &e.part},
                                     {"stage", &e.stage},
                                     {"station", &e.station},
                                     {"plan", &e.plan},
                                     {"plan_version", &e.planVersion}})
        if (!textOrNullField(key, *field))
            return std::nullopt;
    // Size may be absent, which leaves the entry's default. When present it must be a non-negative
    // integer; -1, 1.5 or "12" rejects the line.
    const auto size = j.find("size");
    if (size != j.end()) {
        if (!size->is_number_unsigned())
            return std::nullopt;
        e.size = size->get<std::uint64_t>();
    }
    return e;
}

// Reads index bytes piece by piece; a line never takes more than kIndexLineMax of memory.
class IndexParser
{
public:
    explicit IndexParser(IndexRead& out) : m_out(out), m_lines(kIndexLineMax) {}

    void feed(std::string_view bytes)
    {
        m_lines.feed(bytes.data(), bytes.size(), [this](const BoundedLineReader::Line& l) { line(l); });
    }

    void finish()
    {
        // A last line without its newline was cut by a crash or a full disk: it does not count.
        m_lines.finish([this](const BoundedLineReader::Line&) { m_out.cutLastLine = true; });
    }

private:
    void line(const BoundedLineReader::Line& l)
    {
        std::string_view text = l.text;
        // Accepts lines ended by CR LF, as an editor may have saved them.
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        // An overlong line counts as skipped without a look at its text. A blank line counts
        // neither as an entry nor as skipped.
        if (l.tooLong) {
            ++m_out.skipped;
        } else if (!text.empty()) {
            if (std::optional<IndexEntry> e = entryOfLine(text))
                m_out.entries.push_back(std::move(*e));
            else
                ++m_out.skipped;
        }
    }

    IndexRead& m_out;
    BoundedLineReader m_lines;
};

#if defined(_WIN32)
std::string systemText(DWORD error)
{
    // FormatMessageW allocates the buffer itself, hence LocalFree below. Inserts are ignored
    // because no arguments are passed for a message that contains %1.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = n ? std::wstring(text, n) : L"error " + std::to_wstring(error);
    if (text)
        LocalFree(text);
    // System messages end in a full stop and a line break, which would spoil the sentence they are
    // put into.
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.'))
        words.pop_back();
    return fw::win32::narrow(words);
}

// Appends `line` as one write; a file whose last byte is not a newline (a line cut
// before) gets one first, in the same write.
bool appendLine(const std::string& path, const std::string& line, std::string& error)
{
    // Append access without general write access makes the system place the data at the end of the
    // file, even when another process has added a line meanwhile. Read access is needed for the
    // look at the last byte. The reparse flag opens a link itself and not its target, so that the
    // attribute test below can refuse it.
    const HANDLE file =
        CreateFileW(fw::win32::widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path + ": " + systemText(GetLastError());
        return false;
    }
    bool ok = false;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = "cannot append to " + path + ": not a regular file";
    } else if (!GetFileSizeEx(file, &size)) {
        error = "cannot read " + path + ": " + systemText(GetLastError());
    } else {
        std::string text = line;
        if (size.QuadPart > 0) {
            // Starts as a newline, so an empty file gets none in front of its first line.
            char last = '\n';
            DWORD got = 0;
            OVERLAPPED at{};
            // The offset of the last byte is split into two 32-bit halves. For a file of
            // 4294967297 bytes it is 4294967296, so Offset is 0 and OffsetHigh is 1.
            at.Offset = static_cast<DWORD>(size.QuadPart - 1);
            at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
            if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n')
                text.insert(text.begin(), '\n');
        }
        DWORD written = 0;
        // Success means that the whole text was accepted and then flushed to the disk; a short
        // write is an error.
        if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size())
            error = "cannot append to " + path + ": " + systemText(GetLastError());
        else if (!FlushFileBuffers(file))
            error = "cannot put " + path + " on the disk: " + systemText(GetLastError());
        else
            ok = true;
    }
    CloseHandle(file);
    return ok;
}

#else
std::string systemText(int error)
{
    return std::generic_category().message(error);
}

bool appendLine(const std::string& path, const std::string& line, std::string& error)
{
    // O_APPEND places the write at the end as it is at that moment, whoever else appends.
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which gets its own words below. O_NONBLOCK
    // and O_NOCTTY keep the open from waiting on a special file or taking a terminal before fstat
    // can refuse it.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error =
            "cannot open " + path + ": " +
            (errno == ELOOP ? std::string("a symbolic link, which is never followed") : systemText(errno));
        return false;
    }
    bool ok = false;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        error = "cannot read " + path + ": " + systemText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "cannot append to " + path + ": not a regular file";
    } else {
        std::string text = line;
        char last = '\n';
        // For an index ending in a cut line, the text becomes newline, entry, newline. The
        // fragment is then a line of its own that the reader can skip, and the new entry stays
        // whole. An empty file is not read at all.
        if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
            text.insert(text.begin(), '\n');
        // One write: a short one (a full disk) leaves a line without its newline, which never counts.
        ssize_t n;
        // Only a write interrupted before it took any bytes is repeated. A partial one is not
        // continued: it is reported as a full disk.
        do
            n = ::write(fd, text.data(), text.size());
        while (n < 0 && errno == EINTR);
        if (n < 0)
            error = "cannot append to " + path + ": " + systemText(errno);
        else if (static_cast<std::size_t>(n) != text.size())
            error = "cannot append to " + path + ": " + systemText(ENOSPC);
        else if (::fdatasync(fd) != 0)
            error = "cannot put " + path + " on the disk: " + systemText(errno);
        else
            ok = true;
    }
    ::close(fd);
    return ok;
}

#endif

} // namespace

// Empty for a value that is not an object, a missing key or a value of another type, so callers
// need not check the parent first.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string verdictOfStatus(std::string_view status)
{
    if (status == "ok")
        return "pass";
    if (status == "below-limit" || status == "mismatch")
        return "fail";
    if (status == "stopped")
        return "aborted";
    // Any status not named above, including one unknown here, counts as an error and never as a
    // pass.
    return "error";
}

// Takes the id, path and size as given and reads the rest from the record. Command, verdict and
// start are required, and the first one missing sets why; the fields about the device and the plan
// are optional.
std::optional<IndexEntry> indexEntryOf(const nlohmann::json& record, std::string id, std::string path,
                                       std::uint64_t size, std::string& why)
{
    if (!record.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    IndexEntry e;
    e.id = std::move(id);
    e.path = std::move(path);
    e.size = size;
    const auto dut = record.find("dut");
    if (dut != record.end() && dut->is_object()) {
        e.serial = textMember(*dut, "serial");
        e.part = textMember(*dut, "part");
        e.stage = textMember(*dut, "stage");
        e.station = textMember(*dut, "station");
    }
    const auto plan = record.find("plan");
    const bool hasPlan = plan != record.end() && plan->is_object();
    if (hasPlan) {
        e.plan = textMember(*plan, "name");
        const auto version = plan->find("version");
        // A numeric version is kept as its JSON text, so 3 and "3" both give the text 3 in the
        // index.
        if (version != plan->end() && version->is_number())
            e.planVersion = version->dump();
        else
            e.planVersion = textMember(*plan, "version");
    }
    // An explicit command wins. A record without one is accepted only when it has a plan object,
    // and is then filed under "accept".
    if (std::optional<std::string> command = textMember(record, "command"))
        e.command = *command;
    else if (hasPlan)
        e.command = "accept";
    else {
        why = "no \"command\" and no \"plan\"";
        return std::nullopt;
    }
    // A verdict is copied as it stands; only a status goes through verdictOfStatus.
    if (std::optional<std::string> verdict = textMember(record, "verdict"))
        e.verdict = *verdict;
    else if (std::optional<std::string> status = textMember(record, "status"))
        e.verdict = verdictOfStatus(*status);
    else {
        why = "no \"verdict\" and no \"status\"";
        return std::nullopt;
    }
    // A plan's own start, else the lab record's (a command's summary has only that).
    std::optional<std::string> start = textMember(record, "utc_start");
    const auto lab = record.find("lab");
    // textMember copes with a lab that is not an object, so only its presence is tested here.
    if (!start && lab != record.end())
        start = textMember(*lab, "utc_start");
    // A start in another form is refused, because entryOfLine would skip the line when the index
    // is read back.
    if (!start || !isUtcText(*start)) {
        why = "no UTC start (\"utc_start\" or \"lab\".\"utc_start\" as YYYY-MM-DDTHH:MM:SS.mmmZ)";
        return std::nullopt;
    }
    e.utcStart = *start;
    return e;
}

// The checks run from cheap to costly: the size, then the shape, then the parse. On failure why
// says which one refused the bytes; on success it is left empty.
std::optional<nlohmann::json> parseRecord(std::string_view bytes, std::string& why)
{
    const ReadBounds bounds;
    if (bytes.size() > bounds.maxDocumentBytes) {
        why = "larger than " + byteSizeWords(bounds.maxDocumentBytes);
        return std::nullopt;
    }
    if (why = jsonShapeError(bytes, bounds); !why.empty())
        return std::nullopt;
    nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
    if (record.is_discarded()) {
        why = "not JSON";
        return std::nullopt;
    }
    return record;
}

// The id depends on the exact bytes, so the same JSON with other spacing is a different record.
std::string recordId(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

std::optional<IndexEntry> indexEntryOfBytes(std::string_view bytes, std::string path, std::string& why)
{
    const std::optional<nlohmann::json> record = parseRecord(bytes, why);
    if (!record)
        return std::nullopt;
    return indexEntryOf(*record, recordId(bytes), std::move(path), bytes.size(), why);
}

// The ordered type keeps the members in the order given here, so equal entries give equal text.
nlohmann::ordered_json entryJson(const IndexEntry& e, bool withSize)
{
    nlohmann::ordered_json j = {{"id", e.id},
                                {"serial", orNull(e.serial)},
                                {"part", orNull(e.part)},
                                {"stage", orNull(e.stage)},
                                {"station", orNull(e.station)},
                                {"plan", orNull(e.plan)},
                                {"plan_version", orNull(e.planVersion)},
                                {"command", e.command},
                                {"verdict", e.verdict},
                                {"utc_start", e.utcStart},
                                {"path", e.path}};
    if (withSize)
        j["size"] = e.size;
    return j;
}

std::string indexLine(const IndexEntry& entry)
{
    // Without indentation dump escapes line breaks inside strings, so an entry stays on one line
    // and the added newline is its only one. Invalid UTF-8 is replaced where dump would otherwise
    // throw.
    return entryJson(entry).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

IndexRead parseIndex(std::string_view bytes)
{
    IndexRead out;
    IndexParser parser(out);
    parser.feed(bytes);
    parser.finish();
    return out;
}

bool isFolder(const std::string& path)
{
    std::error_code ec;
    // The error-code form does not throw: a path that is missing or cannot be read is simply not a
    // folder.
    return fs::is_directory(toPath(path), ec);
}

std::string pathInFolder(const std::string& folder, const std::string& name)
{
#if defined(_WIN32)
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    // An empty folder means the current one, and a trailing separator is not doubled: "runs/" and
    // "a.json" give "runs/a.json".
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + separator + name;
}

// False means the folder or the file could not be read. Damaged lines are no error: they show in
// the counts of out. After a failed read, out may still hold the entries parsed before it.
bool readIndex(const std::string& folder, IndexRead& out, std::string& error)
{
    out = IndexRead{};
    std::error_code ec;
    if (!fs::is_directory(toPath(folder), ec)) {
        error = "the records folder " + folder + " is not a folder" + (ec ? ": " + ec.message() : "");
        return false;
    }
    const std::string path = pathInFolder(folder, kIndexName);
    // A folder without an index is a valid, empty result. symlink_status looks at the link itself,
    // so a link whose target is gone counts as present and goes on to the open.
    if (!fs::exists(fs::symlink_status(toPath(path), ec)))
        return true;
    fw::CFile file;
    fw::CFileException failure;
    if (!file.Open(path, fw::CFile::modeRead, &failure)) {
        error = "cannot open " + path + ": " + failure.m_strReason;
        return false;
    }
    IndexParser parser(out);
    // Reads up to 1 MiB at a time into a heap buffer, too large to put on the stack. A line may
    // span two pieces; the parser joins them.
    const std::size_t chunk = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        const std::int64_t got = file.Read(buffer.get(), chunk);
        if (got < 0) {
            error = "cannot read " + path;
            return false;
        }
        if (got == 0)
            break;
        parser.feed(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
    parser.finish();
    return true;
}

// Adds without looking for an equal id, so indexing one record twice leaves two lines.
bool appendToIndex(const std::string& folder, const IndexEntry& entry, std::string& error)
{
    return appendLine(pathInFolder(folder, kIndexName), indexLine(entry), error);
}

// The caller passes the record's bytes, so the file is not read again; path only gives the folder
// to index in and the name to store.
bool indexRecord(const std::string& path, std::string_view bytes, std::string& error)
{
    const std::size_t slash = path.find_last_of("/\\");
    // "runs/a.json" gives the folder "runs", "/a.json" keeps "/" as its folder, and "a.json" alone
    // gives ".".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? path.substr(0, 1)
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string why;
    const std::optional<IndexEntry> entry = indexEntryOfBytes(bytes, name, why);
    if (!entry) {
        error = path + " is not a record: " + why;
        return false;
    }
    return appendToIndex(folder, *entry, error);
}

std::vector<std::string> recordNames(const std::string& folder, std::string& error)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A failed open sets ec and does not throw. The default-constructed end is what the iterator
    // equals after its last entry.
    fs::directory_iterator it(toPath(folder), ec), end;
    if (ec) {
        error = "cannot read the records folder " + folder + ": " + ec.message();
        return names;
    }
    for (; it != end; it.increment(ec)) {
        const std::string name = fromPath(it->path().filename());
        // The length test comes first: it drops a bare ".json" and keeps size() - 5 from wrapping
        // below zero. Names with a leading dot are left out.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0 || name[0] == '.')
            continue;
        std::error_code statError;
        // Uses the status of the entry itself, so symbolic links are left out along with folders.
        // An entry whose status cannot be read is passed over too.
        if (fs::is_regular_file(it->symlink_status(statError)))
            names.push_back(name);
    }
    // A failed increment turns the iterator into end and sets ec, so the loop stops normally and
    // the error shows here. The names found so far are still returned; rebuildIndex gives up when
    // error is set.
    if (ec)
        error = "cannot read the records folder " + folder + ": " + ec.message();
    // Directory order is unspecified; sorting makes a rebuild repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool readRecordFile(const std::string& path, std::string& bytes, std::string& error)
{
    fw::CFile file;
    fw::CFileException failure;
    if (!file.Open(path, fw::CFile::modeRead, &failure)) {
        error = "cannot open " + path + ": " + failure.m_strReason;
        return false;
    }
    const std::uint64_t length = file.GetLength();
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (length > kRecordMaxBytes) {
        error = path + " is larger than a record (" + std::to_string(kRecordMaxBytes >> 20) + " MiB)";
        return false;
    }
    bytes.assign(static_cast<std::size_t>(length), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        // A read may return less than asked, hence the loop; each call asks for at most 16 MiB.
        // Bytes added to the file after its length was taken are not read.
        const std::int64_t got =
            file.Read(bytes.data() + have,
                      static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - have, 1 << 24)));
        if (got < 0) {
            error = "cannot read " + path;
            return false;
        }
        if (got == 0)
            break; // it shrank while read: what there was
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return true;
}

// A file that cannot be read or is no record is listed in refused with its reason, and the rest go
// on. Only a folder that cannot be listed or an index that cannot be written sets error.
RebuildOutcome rebuildIndex(const std::string& folder)
{
    RebuildOutcome outcome;
    const std::vector<std::string> names = recordNames(folder, outcome.error);
    if (!outcome.error.empty())
        return outcome;
    std::vector<IndexEntry> entries;
    for (const std::string& name : names) {
        std::string bytes, why;
        if (!readRecordFile(pathInFolder(folder, name), bytes, why)) {
            outcome.refused.push_back(name + ": " + why);
            continue;
        }
        if (std::optional<IndexEntry> e = indexEntryOfBytes(bytes, name, why))
            entries.push_back(std::move(*e));
        else
            outcome.refused.push_back(name + ": " + why);
    }
    // Text order is time order here, because indexEntryOf lets only the fixed UTC form through.
    // The sort is stable, so records with equal starts stay in name order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.utcStart < b.utcStart; });
    std::string text;
    for (const IndexEntry& e : entries)
        text += indexLine(e);

    // Written whole under a temporary name, then put in place of the old index in one step.
    const plan::WrittenFile written = plan::writeWhole(pathInFolder(folder, kIndexName), text, true);
    if (!written.ok) {
        outcome.error = written.error;
        return outcome;
    }
    // Set only after the write succeeded, so it counts the entries really in the new index.
    outcome.records = entries.size();
    return outcome;
}

// Fills out a date, with or without a time, to the full form of utc_start, so that the two can be
// compared as text. "2024-03-05" becomes "2024-03-05T00:00:00.000Z", and "2024-03-05 14:30"
// becomes "2024-03-05T14:30:00.000Z". Other forms give nullopt.
std::optional<std::string> utcSince(std::string_view t)
{
    // YYYY-MM-DD
    if (t.size() < 10 || !isDigits(t.substr(0, 4)) || t[4] != '-' || !isDigits(t.substr(5, 2)) ||
        t[7] != '-' || !isDigits(t.substr(8, 2)))
        return std::nullopt;
    // isDigits has already passed exactly two digits, so stoi can neither throw nor overflow, here
    // and below.
    const int month = std::stoi(std::string(t.substr(5, 2)));
    const int day = std::stoi(std::string(t.substr(8, 2)));
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::string out(t.substr(0, 10));
    std::string_view rest = t.substr(10);
    std::string time = "T00:00:00.000Z";
    if (!rest.empty()) {
        // The Z is optional after a time. After a bare date it leaves nothing behind, which fails
        // the length test: "2024-03-05Z" is refused.
        if (rest.back() == 'Z')
            rest.remove_suffix(1);
        // THH:MM, THH:MM:SS, THH:MM:SS.mmm
        if ((rest.size() != 6 && rest.size() != 9 && rest.size() != 13) ||
            (rest[0] != 'T' && rest[0] != ' ') || !isDigits(rest.substr(1, 2)) || rest[3] != ':' ||
            !isDigits(rest.substr(4, 2)))
            return std::nullopt;
        // The length test above allows only 6, 9 or 13 characters, so these positions exist
        // whenever the size condition holds.
        if (rest.size() >= 9 && (rest[6] != ':' || !isDigits(rest.substr(7, 2))))
            return std::nullopt;
        if (rest.size() == 13 && (rest[9] != '.' || !isDigits(rest.substr(10, 3))))
            return std::nullopt;
        // Seconds may be 60, which UTC uses for a leap second.
        if (std::stoi(std::string(rest.substr(1, 2))) > 23 ||
            std::stoi(std::string(rest.substr(4, 2))) > 59 ||
            (rest.size() >= 9 && std::stoi(std::string(rest.substr(7, 2))) > 60))
            return std::nullopt;
        // Writes the T itself, since a space may stand in its place, then adds the missing parts:
        // "T14:30" gains ":00" and ".000", and "T14:30:15" gains only ".000".
        time = "T" + std::string(rest.substr(1));
        if (rest.size() == 6)
            time += ":00";
        if (rest.size() <= 9)
            time += ".000";
        time += "Z";
    }
    return out + time;
}

} // namespace kelm
