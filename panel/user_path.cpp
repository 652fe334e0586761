/*
 * Looks the home folder up afresh for each path that starts with "~/"; other paths, a bare "~"
 * included, pass through unchanged.
 */
#include "panel/user_path.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace kelm {

namespace {

std::string homeFolder()
{
#if defined(_WIN32)
    const char* home = std::getenv("USERPROFILE");
    return home ? home : "";
#else
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
#endif
}

} // namespace

std::string resolveUserPath(std::string_view configured)
{
    if (configured.substr(0, 2) != "~/")
        return std::string(configured);
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    // Only the tilde is dropped: "~/logs" with home "/home/u" gives "/home/u/logs".
    return home + std::string(configured.substr(1));
}

} // namespace kelm
