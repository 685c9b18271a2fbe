#pragma once

#include <string>
#include <string_view>

namespace tolva::helper::text {

// Whether a code point has the Unicode White_Space property (space, tab, CR, LF, NEL, NBSP, ...).
bool isWhiteSpace(char32_t codePoint);

// `utf8` without the White_Space code points at either end. Bytes that are not valid UTF-8 stop the
// trimming at that end and are kept, so that the caller still sees them.
std::string_view trimWhiteSpace(std::string_view utf8);

// `utf8` without space separators (general category Zs: space, NBSP, ideographic space, ...) and horizontal
// tabs at either end. Line breaks are kept, and invalid bytes stop the trimming as above.
std::string_view trimSpacesAndTabs(std::string_view utf8);

// `utf8` split at every White_Space code point, with the empty pieces dropped and the rest joined by single
// spaces (U+0020): "a \n\t b" becomes "a b", and text of only white space becomes empty. Bytes that are not
// valid UTF-8 are kept as they are, as part of a piece.
std::string collapseWhiteSpace(std::string_view utf8);

}  // namespace tolva::helper::text
