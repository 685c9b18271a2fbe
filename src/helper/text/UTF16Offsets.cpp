/*
 * Converts between byte offsets in UTF-8 and offsets in UTF-16 units by walking the text from its
 * start, so the cost grows with the distance walked. The three functions share one walker and
 * differ in their visitor: one sums the units of the whole text, the other two stop at the code
 * point that reaches past the wanted position.
 */
#include "helper/text/UTF16Offsets.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {
namespace {

// Walks the code points of `utf8` and calls `visit(start, end, utf16Units)` for each until it returns false.
template <class Visit>
void forEachCodePoint(std::string_view utf8, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::int32_t length = icuLength(utf8);
    for (std::int32_t next = 0; next < length;) {
        std::int32_t start = next;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT sets `c` negative for an ill-formed sequence, which has no UTF-16 length to ask
        // for.
        std::size_t units = c < 0 ? 1 : static_cast<std::size_t>(U16_LENGTH(c));
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(next), units)) {
            return;
        }
    }
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
    std::size_t total = 0;
    forEachCodePoint(utf8, [&](std::size_t, std::size_t, std::size_t units) {
        total += units;
        return true;
    });
    return total;
}

std::size_t byteOffsetFromUTF16(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t found = utf8.size();
    std::size_t unitsBefore = 0;
    forEachCodePoint(utf8, [&](std::size_t start, std::size_t, std::size_t units) {
        // In "a😀b", offset 2 lies inside the pair: 1 + 2 > 2 gives byte 1, while offset 3 passes
        // it and gives byte 5.
        if (unitsBefore + units > utf16Offset) {
            found = start;
            return false;
        }
        unitsBefore += units;
        return true;
    });
    return found;
}

std::size_t utf16OffsetFromByte(std::string_view utf8, std::size_t byteOffset) {
    std::size_t unitsBefore = 0;
    forEachCodePoint(utf8, [&](std::size_t, std::size_t end, std::size_t units) {
        // For "é" (two bytes), byte offset 1 stops here with 0 units, and offset 2 counts it.
        if (end > byteOffset) {
            return false;
        }
        unitsBefore += units;
        return true;
    });
    return unitsBefore;
}

}  // namespace tolva::helper::text
