// The lab record: what a figure needs beside it to be compared with another one.
// kelm-bench puts it into every summary of a run that reached the board and
// into every log header; the window's logs hold the same record.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelm {

struct LabProgram
{
    std::string name;              // "kelm-bench"
    std::string version;           // the product version
    std::vector<std::string> args; // the whole command line, the program's name first
};

// The record, in this order: program, version, command_line, utc_start, host,
// os, os_version, driver {path, size, sha256, file_version (Windows)},
// dma_size (read from `board` now: call it once the board is open), and
// scheduling {policy, priority, memory_locked} (the calling thread's now; a run
// at real-time priority puts its own in its place). A value that cannot be had
// is null, with the reason in "driver"."error".
nlohmann::ordered_json labRecord(const LabProgram& program, std::chrono::system_clock::time_point start,
                                 std::int32_t board = 0);
// The same record with the DMA size given (nullopt: null), for a caller that
// must not call the driver itself (the window, whose stream's worker may be in
// a driver call).
nlohmann::ordered_json labRecordWithDmaSize(const LabProgram& program,
                                            std::chrono::system_clock::time_point start,
                                            std::optional<std::uint32_t> dmaSize);

// The arguments as one line that a POSIX shell reads back into the same words.
std::string quotedCommandLine(const std::vector<std::string>& args);

// Where a text holds a password: the password of a URL's user
// ("postgresql://user:PASSWORD@host/db"), and the value of a "password" key
// (a URL's "?password=PASSWORD", a connection string's "password=PASSWORD" or
// "password = 'PASS WORD'"). Each as (offset, length).
std::vector<std::pair<std::size_t, std::size_t>> secretSpans(std::string_view text);
// The text with each of them replaced by "***": what is kept of a command line
// (the record's command_line, logs, messages) never holds a password.
std::string maskedSecrets(std::string_view text);
std::vector<std::string> maskedSecrets(const std::vector<std::string>& args);

// The SHA-256 of a file's bytes, lowercase hexadecimal; empty, with `error`,
// when it cannot be read.
std::string fileSha256(const std::string& path, std::uint64_t& size, std::string& error);

// The host's name, the system's name and version ("Linux", "6.1.0-18-amd64 #1
// SMP ..."; "Windows", "10.0.19045"), and a file's version from its version
// resource ("1.0.0.1"; Windows only, empty elsewhere or when it has none).
std::string hostName();
std::string systemName();
std::string systemVersion();
std::string fileVersion(const std::string& path);

} // namespace kelm
