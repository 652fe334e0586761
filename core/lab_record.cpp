#include "core/lab_record.h"

#include "board/pci_kelm.h"
#include "core/run_log.h"
#include "core/scheduling.h"
#include "core/sha256.h"
#include "fw/file.h"

#include <memory>

#if defined(_WIN32)
#include "fw/utf16.h"

#include <windows.h>
#else
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace kelm {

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
    const bool read = GetDmaBufferSize(board, &dma) != 0;
    return labRecordWithDmaSize(program, start, read ? std::optional<std::uint32_t>(dma) : std::nullopt);
}

nlohmann::ordered_json labRecordWithDmaSize(const LabProgram& program,
                                            std::chrono::system_clock::time_point start,
                                            std::optional<std::uint32_t> dmaSize)
{
    nlohmann::ordered_json lab;
    lab["program"] = program.name;
    lab["version"] = program.version;
    lab["command_line"] = quotedCommandLine(program.args);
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
