#pragma once

#include <string>
#include <string_view>

namespace tolva::helper::text {

// The full Unicode lower-case mapping of UTF-8 text, independent of any locale: one code point may become
// several ("İ" becomes "i" and a combining dot), and a final capital sigma becomes "ς". Bytes that are not
// valid UTF-8 are kept as they are.
std::string toLowerCase(std::string_view utf8);

}  // namespace tolva::helper::text
