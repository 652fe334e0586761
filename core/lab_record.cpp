/*
 * Gathers the circumstances of a run into one JSON object: the program and its command line, the
 * start time, the host and its system, the driver library with its size and digest, the DMA buffer
 * size and the scheduling. labRecord asks the driver for the buffer size and hands it to
 * labRecordWithDmaSize, which takes the size from its caller and fills in the rest. Arguments pass
 * through secretSpans and maskedSecrets before they are quoted into a line. The helpers share no
 * state, and a fact that cannot be had becomes an empty string or null, so the record is still
 * made.
 */
#include "core/lab_record.h"

#include "board/pci_kelm.h"
#include "core/run_log.h"
#include "core/scheduling.h"
#include "core/sha256.h"
#include "fw/file.h"

#include <algorithm>
#include <cctype>
#include <memory>

#if defined(_WIN32)
#include "fw/utf16.h"

#include <windows.h>
#else
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace kelm {

// Joins the arguments as a POSIX shell would read them back. One made up only of the listed
// characters stays bare; any other goes into single quotes, an empty one too, since it would
// vanish from the line otherwise. A quote inside closes the quoting, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quotedCommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        const bool plain =
            !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                  "0123456789-_./:=,+@%") == std::string::npos;
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (char c : arg) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

// Finds the passwords in a text as (begin, length) pairs, sorted by begin: the one in a URL's user
// part, and the value after each "password" key in any case. A "://" anywhere switches the whole
// text to the URL rules for where a value ends.
std::vector<std::pair<std::size_t, std::size_t>> secretSpans(std::string_view text)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::size_t scheme = text.find("://");
    const bool url = scheme != std::string_view::npos;
    if (url) {
        // The authority ends at the first '/', '?' or '#'; its user's part at its last '@'.
        const std::size_t begin = scheme + 3;
        const std::size_t end = std::min(text.find_first_of("/?#", begin), text.size());
        const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string_view::npos && at >= begin) {
            // The first colon ends the user name, so the password may hold colons and '@' itself:
            // u:p@w@h gives the three characters p@w. In u@h:80 the colon lies behind the '@' and
            // belongs to the port, and u:@h has an empty password; neither gives a span.
            const std::size_t colon = text.find(':', begin);
            if (colon != std::string_view::npos && colon < at && at > colon + 1)
                spans.emplace_back(colon + 1, at - colon - 1);
        }
    }
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    static constexpr std::string_view key = "password";
    for (std::size_t i = 0; i + key.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < key.size() && match; ++k)
            match = lower(text[i + k]) == key[k];
        // A key of its own, not the end of a longer word ("nopassword=").
        if (!match ||
            (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
            continue;
        std::size_t j = i + key.size();
        while (j < text.size() && text[j] == ' ')
            ++j;
        if (j >= text.size() || text[j] != '=')
            continue;
        ++j;
        while (!url && j < text.size() && text[j] == ' ')
            ++j;
        // For password = 'a b' the value begins at offset 11 and ends at 16, both quotes included,
        // so the span is (11, 5). An unclosed quote runs to the end of the text.
        std::size_t end = j;
        if (!url && j < text.size() && text[j] == '\'') {
            // A quoted value, with \' and \\ inside.
            for (end = j + 1; end < text.size() && text[end] != '\''; ++end)
                if (text[end] == '\\' && end + 1 < text.size())
                    ++end;
            end = std::min(end + 1, text.size());
        } else {
            // In a URL a blank does not end the value, only the next parameter or the fragment
            // does.
            const char* stops = url ? "&#" : " \t\r\n";
            end = std::min(text.find_first_of(stops, j), text.size());
        }
        if (end > j)
            spans.emplace_back(j, end - j);
        // The loop's ++i goes on at the value's end, so a "password=" inside a value is not taken
        // for a key of its own.
        i = end == 0 ? 0 : end - 1;
    }
    std::sort(spans.begin(), spans.end());
    return spans;
}

std::string maskedSecrets(std::string_view text)
{
    std::string out;
    std::size_t at = 0;
    for (const auto& [begin, length] : secretSpans(text)) {
        // Spans can overlap, as when a URL's password itself contains "password=". Without this
        // test begin - at would wrap around, and substr would copy the rest of the text unmasked.
        if (begin < at)
            continue;
        out.append(text.substr(at, begin - at));
        out += "***";
        at = begin + length;
    }
    out.append(text.substr(at));
    return out;
}

std::vector<std::string> maskedSecrets(const std::vector<std::string>& args)
{
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& arg : args)
        out.push_back(maskedSecrets(arg));
    return out;
}

// Returns the digest in hex, or an empty string with the reason in error. The file is read in
// chunks of 1 MiB, so its length does not matter to memory. After a failed read, size holds only
// the bytes hashed until then: go by the digest, not by size.
std::string fileSha256(const std::string& path, std::uint64_t& size, std::string& error)
{
    fw::CFile file;
    fw::CFileException failure;
    if (!file.Open(path, fw::CFile::modeRead, &failure)) {
        error = "cannot open " + path;
        return {};
    }
    Sha256 hash;
    const std::size_t chunk = 1 << 20;
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunk]);
    size = 0;
    for (;;) {
        const std::int64_t got = file.Read(buffer.get(), chunk);
        if (got < 0) {
            error = "cannot read " + path;
            return {};
        }
        if (got == 0)
            break;
        hash.update(buffer.get(), static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    return hash.finishHex();
}

#if defined(_WIN32)

std::string hostName()
{
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    // On success size has become the name's length without its terminating null.
    return fw::win32::narrow(std::wstring_view(name, size));
}

std::string systemName()
{
    return "Windows";
}

std::string systemVersion()
{
    // RtlGetVersion tells the truth where GetVersionEx follows the manifest.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersionFn = const char*(__cdecl*)();
    // Both functions are looked up at run time: wine_get_version exists only under Wine, and a
    // direct import would keep the program from loading on Windows.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    std::string text;
    if (!ntdll)
        return text;
    if (auto get = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (get(&info) == 0)
            text = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                   std::to_string(info.dwBuildNumber);
    }
    if (auto wine = reinterpret_cast<WineVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
        text += std::string(" (Wine ") + wine() + ")";
    return text;
}

std::string fileVersion(const std::string& path)
{
    const std::wstring wide = fw::win32::widen(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0)
        return {};
    std::unique_ptr<char[]> data(new char[size]);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.get()))
        return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info)
        return {};
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

#else

std::string hostName()
{
    // Zeroed, and one byte kept back from the call, because gethostname need not terminate a name
    // that it cuts short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string systemName()
{
    utsname u{};
    return uname(&u) == 0 ? u.sysname : "";
}

std::string systemVersion()
{
    utsname u{};
    return uname(&u) == 0 ? std::string(u.release) + " " + u.version : "";
}

std::string fileVersion(const std::string&)
{
    return {};
}

#endif

nlohmann::ordered_json labRecord(const LabProgram& program, std::chrono::system_clock::time_point start,
                                 std::int32_t board)
{
    std::uint32_t dma = 0;
    // Success is kept apart from the value, so that a size of 0 from the driver is recorded as 0
    // and only a failed call as null.
    const bool read = GetDmaBufferSize(board, &dma) != 0;
    return labRecordWithDmaSize(program, start, read ? std::optional<std::uint32_t>(dma) : std::nullopt);
}

nlohmann::ordered_json labRecordWithDmaSize(const LabProgram& program,
                                            std::chrono::system_clock::time_point start,
                                            std::optional<std::uint32_t> dmaSize)
{
    // An ordered_json keeps its keys as they were inserted, so the order of these assignments is
    // the order in the record.
    nlohmann::ordered_json lab;
    lab["program"] = program.name;
    lab["version"] = program.version;
    // Masked first, and each argument by itself: the quotes added later would upset the search for
    // a value's end, and one URL would put the whole line under the URL rules. The asterisks are
    // not plain characters, so a masked argument appears in quotes.
    lab["command_line"] = quotedCommandLine(maskedSecrets(program.args));
    lab["utc_start"] = RunLog::utcText(start);
    lab["host"] = hostName();
    lab["os"] = systemName();
    lab["os_version"] = systemVersion();

    nlohmann::ordered_json driver;
    const std::string path = board::loadDriver().library;
    driver["path"] = path;
    std::uint64_t size = 0;
    std::string error;
    const std::string digest = path.empty() ? std::string() : fileSha256(path, size, error);
    // An empty digest stands for no path, a failed open or a failed read; size is then 0 or
    // partial, so both fields become null.
    driver["size"] = digest.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(size);
    driver["sha256"] = digest.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(digest);
#if defined(_WIN32)
    const std::string version = fileVersion(path);
    driver["file_version"] =
        version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(version);
#endif
    if (!error.empty())
        driver["error"] = error;
    lab["driver"] = driver;

    lab["dma_size"] = dmaSize ? nlohmann::ordered_json(*dmaSize) : nlohmann::ordered_json(nullptr);
    lab["scheduling"] = currentScheduling().json();
    return lab;
}

} // namespace kelm
