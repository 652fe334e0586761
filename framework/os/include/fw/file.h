// Files opened for reading the way the panel needs them.
//
// Every file that an engineer chooses is opened through CFile, and CFile opens
// regular files only. An open never waits: a FIFO, a socket or a device is
// refused with notRegularFile instead of being opened (opening a FIFO for reading
// would wait until some writer appears, with the caller's thread, and any thread
// that joins it, waiting too). A backend keeps to this:
//   POSIX:   refused unless stat gives S_ISREG; opened with O_NONBLOCK and checked
//            again with fstat, so that nothing swapped in meanwhile is kept.
//   Windows: CreateFileW with OPEN_EXISTING; refused unless GetFileType gives
//            FILE_TYPE_DISK and the attributes name no directory; shareExclusive
//            is share mode 0 (ERROR_SHARING_VIOLATION gives sharingViolation).
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// Why an open failed.
class CFileException
{
public:
    enum Cause
    {
        none,
        genericException,
        fileNotFound,
        accessDenied,
        tooManyOpenFiles,
        sharingViolation, // shareExclusive, and another opener holds the file
        notRegularFile,   // a folder, FIFO, socket or device
    };

    Cause m_cause = none;
    long m_lOsError = 0; // errno, or GetLastError() on Windows; 0 where the system gave none
    std::string m_strFileName;
    // The system's reason in a few words, e.g. "No such file or directory".
    std::string m_strReason;
};

class CFile
{
public:
    enum OpenFlags : std::uint32_t
    {
        modeRead = 0x0000,
        shareExclusive = 0x0010, // refuse while another opener holds the file, and hold it alone
    };

    CFile() = default;
    ~CFile(); // closes
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // false when the file does not exist, cannot be read, is not a regular file,
    // or (shareExclusive) is held by another opener; pError, if given, says why.
    bool Open(const std::string& path, std::uint32_t nOpenFlags, CFileException* pError = nullptr);
    std::uint64_t GetLength() const;
    // Reads up to nCount bytes from the current position: the count delivered
    // (0 at the end), or -1 when the read fails.
    std::int64_t Read(void* lpBuf, std::uint32_t nCount);
    // Reads up to nCount bytes from `offset`, leaving the current position to
    // Read: the count delivered (short only at the end), or -1 when the read
    // fails. Several threads may read different parts of the file at once.
    std::int64_t ReadAt(std::uint64_t offset, void* lpBuf, std::uint32_t nCount) const;
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace fw
