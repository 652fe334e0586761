// The process's environment as the tests change it, and the process's number,
// on any system. Set variables on one thread, while no other thread reads the
// environment.
#pragma once

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kelm::test {

#if defined(_WIN32)

inline int processId()
{
    return _getpid();
}

// The C runtime's copy of the environment, which the program and the simulated
// board read.
inline void setVariable(const char* name, const char* value)
{
    _putenv((std::string(name) + "=" + value).c_str());
}

inline void unsetVariable(const char* name)
{
    _putenv((std::string(name) + "=").c_str()); // an empty value removes it
}

#else

inline int processId()
{
    return getpid();
}

inline void setVariable(const char* name, const char* value)
{
    setenv(name, value, 1);
}

inline void unsetVariable(const char* name)
{
    unsetenv(name);
}

#endif

} // namespace kelm::test
