// Files that the program writes at a path that a user named or configured.
//
// The same rule as for the files it reads (fw/file.h): regular files only, and
// nothing ever waits. On top of that a symbolic link at the path is never
// followed, so that a link planted there cannot make the program empty or write
// a file elsewhere. A FIFO, a device, a socket, a folder or a link at the path is
// refused with the reason; a missing file is created. A path whose folder takes
// no new file (a folder that does not exist, a read-only file system, a folder the
// user may not write) is refused by open() too, before anything is made.
//   POSIX:   lstat first; then open with O_NOFOLLOW | O_NONBLOCK (a FIFO would
//            otherwise wait for a reader), fstat again, and only then empty it.
//   Windows: CreateFileW with FILE_FLAG_OPEN_REPARSE_POINT (the link itself,
//            never its target), refused unless GetFileType gives FILE_TYPE_DISK
//            and the attributes name neither a folder nor a reparse point; the
//            file is held against other writers while it is open.
// Writes are unbuffered: every byte counted as written has reached the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

class OutputFile
{
public:
    enum class Create
    {
        Now,          // created or emptied by open()
        OnFirstWrite, // checked by open(); created or emptied by the first write
        // Created by open() only when nothing is at the path (O_EXCL, CREATE_NEW):
        // what is there, whatever it is, is never touched (existed()).
        Exclusive,
    };

    OutputFile() = default;
    ~OutputFile(); // closes
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // false when the path cannot be written by the rule above; failure() says why.
    bool open(const std::string& path, Create when);
    // Appends the bytes; false once anything has failed (nothing is written after that).
    bool write(const void* data, std::size_t size);
    // Asks the system to put what was written on the disk (fdatasync,
    // FlushFileBuffers), so that a power loss keeps it; false once anything has
    // failed. Nothing to do before the file is created.
    bool sync();
    // Closes the file; false when it or anything before it failed. A file that
    // was never written to is not created.
    bool close();

    bool created() const { return m_created; }
    // Create::Exclusive found something at the path.
    bool existed() const { return m_existed; }
    std::uint64_t written() const { return m_written; }
    bool failed() const { return m_step != nullptr; }
    // The step that failed first: "create", "write" or "close"; "" while none has.
    const char* failedStep() const { return m_step ? m_step : ""; }
    // The system's reason for it, e.g. "No space left on device".
    const std::string& reason() const { return m_reason; }

private:
    bool create();
    bool fail(const char* step, std::string reason);

    std::string m_path;
    std::intptr_t m_handle = -1; // a file descriptor, or a Windows file handle
    bool m_open = false;         // open() succeeded and close() has not run
    bool m_created = false;
    bool m_exclusive = false;
    bool m_existed = false;
    std::uint64_t m_written = 0;
    const char* m_step = nullptr;
    std::string m_reason;
};

} // namespace fw
