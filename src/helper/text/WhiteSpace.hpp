#pragma once

#include <string_view>

namespace tolva::helper::text {

// Whether a code point has the Unicode White_Space property (space, tab, CR, LF, NEL, NBSP, ...).
bool isWhiteSpace(char32_t codePoint);

// `utf8` without the White_Space code points at either end. Bytes that are not valid UTF-8 stop the
// trimming at that end and are kept, so that the caller still sees them.
std::string_view trimWhiteSpace(std::string_view utf8);

}  // namespace tolva::helper::text
