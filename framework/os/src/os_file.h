// What each system's backend gives the files' shared bookkeeping (src/common):
// CFile and OutputFile keep their state and their rules there, and call these
// for what only the system can do. Each backend defines them for its system.
#pragma once

#include "fw/file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fw::os {

// The texts that both backends give for the same refusals.
inline constexpr const char* kLinkNeverFollowed = "A symbolic link, which is never followed";
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kHeldByAnother = "The file is in use: another opener holds it without sharing";

// Reading (CFile). A descriptor, or -1 with the reason in pError (when given).
int openForReading(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError);
// Reads until nCount bytes are in or the file ends, from the current position or
// from `offset` without moving it: the count delivered, or -1 when a read fails.
std::int64_t readFully(int fd, unsigned char* out, std::uint32_t nCount, std::optional<std::uint64_t> offset);
std::uint64_t lengthOf(int fd); // 0 when the system cannot tell
void closeForReading(int fd);

// Fills pError (when given) with the reason an open failed; false.
bool openFailed(CFileException* pError, const std::string& path, CFileException::Cause cause, long osError,
                std::string reason);

// Writing (OutputFile): a handle is a descriptor or a Windows file handle.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Why the path may not be written ("" when it may). When nothing is there yet and
// `checkFolder`, whether a file can be made in its folder, asked of the folder.
std::string writeRefusal(const std::string& path, bool checkFolder);
// The regular file at the path, created or emptied: its handle, or kNoHandle and
// the reason. `exclusive`: made here or refused (`existed`: something was there).
Handle createForWriting(const std::string& path, bool exclusive, std::string& reason, bool& existed);
// Each of these gives "" or the reason it failed.
std::string writeAll(Handle handle, const unsigned char* bytes, std::size_t size, std::uint64_t& written);
std::string syncToDisk(Handle handle);
std::string closeForWriting(Handle handle);

#if defined(_WIN32)
// A Windows error as a cause and in the same few words that the POSIX backend
// gives for it, so that the messages read alike on both.
struct SystemError
{
    CFileException::Cause cause;
    std::string reason;
};
SystemError systemError(unsigned long error);
#endif

} // namespace fw::os
