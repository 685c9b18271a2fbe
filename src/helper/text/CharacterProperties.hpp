#pragma once

#include <optional>
#include <string_view>

namespace tolva::helper::text {

// Whether a code point has the Unicode Alphabetic property (letters of every script, and some marks).
bool isAlphabetic(char32_t codePoint);

// Whether a code point has a Unicode numeric type (decimal digits, other digits, and numerics such as "½" or
// "Ⅻ").
bool hasNumericType(char32_t codePoint);

// The first code point of UTF-8 text; none when the text is empty or does not start with valid UTF-8.
std::optional<char32_t> firstCodePoint(std::string_view utf8);

}  // namespace tolva::helper::text
