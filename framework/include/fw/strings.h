#pragma once

#include "fw/types.h"

#include <string>

namespace fw {

// Looks up string resource id (UTF-8); empty when there is none.
using StringLookup = std::string (*)(UINT id);

// The application registers its string table at start, before the first
// LoadString; nullptr removes it.
void setStringLookup(StringLookup lookup);

// The text of string resource id through the registered lookup; empty when there
// is none or nothing is registered.
std::string LoadString(UINT id);

constexpr UINT AFX_IDS_APP_TITLE = 57344;
constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
constexpr UINT AFX_IDP_PARSE_UINT = 61719; // "enter a positive integer"

} // namespace fw
