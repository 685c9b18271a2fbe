#pragma once

#include <cstddef>
#include <string_view>

namespace tolva::helper::text {

// Accessibility interfaces count text positions in UTF-16 code units; these map such positions onto UTF-8
// text. A code point above U+FFFF takes two units (a surrogate pair), every other one unit; a byte sequence
// that is not valid UTF-8 takes one unit, the U+FFFD a converter would put in its place.

std::size_t utf16Length(std::string_view utf8);

// The byte offset where UTF-16 unit `utf16Offset` begins. An offset between the two halves of a surrogate
// pair gives the start of that code point; one past the end gives the size of the text.
std::size_t byteOffsetFromUTF16(std::string_view utf8, std::size_t utf16Offset);

// The number of UTF-16 units before `byteOffset`. An offset inside a code point counts that whole code
// point as after it; one past the end counts the whole text.
std::size_t utf16OffsetFromByte(std::string_view utf8, std::size_t byteOffset);

}  // namespace tolva::helper::text
