#pragma once

#include <string>
#include <string_view>

namespace kelm {

// A configured path with a leading "~/" put in the running user's home folder
// (HOME, else the user's entry in the password database; USERPROFILE on
// Windows). Empty when the path needs a home folder and none is known, so that
// nothing is written to a folder that is not the user's own.
std::string resolveUserPath(std::string_view configured);

} // namespace kelm
