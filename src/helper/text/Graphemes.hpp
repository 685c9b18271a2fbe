#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolva::helper::text {

// Extended grapheme clusters (user-perceived characters: a letter with its combining marks, an emoji with
// its skin-tone modifier, a whole ZWJ sequence) of UTF-8 text, with ICU's default rules. Positions are byte
// offsets into the text. A byte sequence that is not valid UTF-8 counts as one U+FFFD, as a converter to
// UTF-16 would see it.

std::size_t graphemeCount(std::string_view utf8);

// Every cluster boundary in increasing order, from 0 to the size of the text (just 0 for empty text).
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// The start of the cluster that contains `byteOffset`, or `byteOffset` itself where a cluster begins there.
// Offsets past the end give the size of the text.
std::size_t graphemeStartAtOrBefore(std::string_view utf8, std::size_t byteOffset);

// The last `count` clusters of the text, or all of it when it has no more than `count`. Found from the end,
// so the cost grows with `count` and not with the length of the text.
std::string_view lastGraphemes(std::string_view utf8, std::size_t count);

}  // namespace tolva::helper::text
