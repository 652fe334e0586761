/*
 * Gives 0 as the unsigned 32-bit value of any entry text.
 */
#include "hex_entry.h"

namespace kelm {

std::uint32_t hexEntryValue(std::string_view) { return 0; }

} // namespace kelm
