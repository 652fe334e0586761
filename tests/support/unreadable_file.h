// A regular file that opens, states a length and fails every read, for tests of
// read errors: the loopback interface's link speed under /sys, which has none to
// give. Empty where this system has no such file.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelm::test {

inline std::string fileWhoseReadsFail()
{
#if defined(_WIN32)
    return {}; // no such file on Windows
#else
    const std::string path = "/sys/class/net/lo/speed";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info
    {
    };
    char byte = 0;
    const bool fits =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && ::read(fd, &byte, 1) < 0;
    ::close(fd);
    return fits ? path : std::string();
#endif
}

} // namespace kelm::test
