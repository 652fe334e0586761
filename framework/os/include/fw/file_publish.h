// A file written whole under a temporary name, then given its own name in one
// step, so that a reader finds it complete or not at all.
//   POSIX:   renameat2 with RENAME_NOREPLACE (link and unlink where the file
//            system has no such rename); with `replace`, rename. The folder is
//            synced after, so that the new name survives a power loss.
//   Windows: MoveFileExW, with MOVEFILE_REPLACE_EXISTING only when replacing,
//            and MOVEFILE_WRITE_THROUGH.
#pragma once

#include <string>

namespace fw {

enum class Published
{
    Done,
    Taken,  // something is at the name already (only without `replace`)
    Failed, // `reason` says why
};

Published publishFile(const std::string& from, const std::string& to, bool replace, std::string& reason);

// Whether anything (a file, a folder, a link, even a dangling one) is at the path.
bool pathTaken(const std::string& path);

// Removes a file; false when it could not.
bool removeFile(const std::string& path);

} // namespace fw
