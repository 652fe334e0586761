// Files opened for reading the way the panel needs them.
#pragma once

#include "fw/types.h"

#include <cstdint>
#include <string>

namespace fw {

class CFile
{
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        shareExclusive = 0x0010, // refuse while another opener holds the file, and hold it alone
    };

    CFile() = default;
    ~CFile(); // closes
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // false when the file does not exist, cannot be read, or (shareExclusive)
    // is held by another opener.
    bool Open(const std::string& path, UINT nOpenFlags);
    std::uint64_t GetLength() const;
    // Reads up to nCount bytes from the current position: the count delivered
    // (0 at the end), or -1 when the read fails.
    std::int64_t Read(void* lpBuf, std::uint32_t nCount);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace fw
