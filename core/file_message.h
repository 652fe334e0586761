#pragma once

#include "fw/file.h"

#include <string>

namespace kelm {

// The panel's word on a chosen file that it could not open: the path, then the
// system's reason, e.g. `Could not open "/data/pipe": Not a regular file but a FIFO.`
inline std::string fileOpenFailedText(const std::string& path, const fw::CFileException& error)
{
    return "Could not open \"" + path + "\": " + error.m_strReason + ".";
}

// Opens a chosen file to read it; false, with those words in `failure`, when it cannot be.
inline bool openToRead(fw::CFile& file, const std::string& path, std::string& failure)
{
    fw::CFileException error;
    if (file.Open(path, fw::CFile::modeRead, &error))
        return true;
    failure = fileOpenFailedText(path, error);
    return false;
}

} // namespace kelm
