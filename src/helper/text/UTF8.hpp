#pragma once

#include <string_view>

namespace tolva::helper::text {

// Whether the bytes are well-formed UTF-8 (no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace tolva::helper::text
