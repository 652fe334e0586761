#pragma once

#include "fw/types.h"

#include <string>

namespace fw {

// The text of string resource id (UTF-8), empty when there is none. Provided by
// the application's resources.
std::string LoadString(UINT id);

constexpr UINT AFX_IDS_APP_TITLE = 57344;
constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
constexpr UINT AFX_IDP_PARSE_UINT = 61719; // "enter a positive integer"

} // namespace fw
