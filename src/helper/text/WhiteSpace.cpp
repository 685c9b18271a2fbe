/*
 * Trims and collapses white space in UTF-8 text, classifying code points with ICU. Both trimming
 * functions pass a predicate to one template, which narrows the text from the front, then from the
 * back, and returns a view into the caller's bytes, so the result must not outlive them.
 * Collapsing builds a new string in one forward pass instead.
 */
#include "helper/text/WhiteSpace.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {

bool isWhiteSpace(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

namespace {

// The longest UTF-8 sequence: ICU's macros see at most this many bytes at a time, so that offsets into
// texts of any size (beyond 2 GiB too) stay `size_t` here.
constexpr std::size_t maxSequence = 4;

// `utf8` without the code points that `isTrimmed` accepts at either end; invalid bytes stop the trimming.
template <class Predicate>
std::string_view trimWhere(std::string_view utf8, Predicate isTrimmed) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t start = 0;
    std::size_t end = utf8.size();
    while (start < end) {
        // The window stops at `end`, so a sequence cut off there decodes as invalid instead of
        // being read past the text.
        const auto window = static_cast<std::int32_t>(std::min(maxSequence, end - start));
        std::int32_t next = 0;
        UChar32 c;
        U8_NEXT(bytes + start, next, window, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        start += static_cast<std::size_t>(next);
    }
    // Bounded by `start`: text the first loop consumed entirely skips this one and yields an empty
    // view.
    while (end > start) {
        const auto window = static_cast<std::int32_t>(std::min(maxSequence, end - start));
        std::int32_t previous = window;
        UChar32 c;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"  // inside ICU's macro
        U8_PREV(bytes + (end - static_cast<std::size_t>(window)), 0, previous, c);
#pragma GCC diagnostic pop
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        // `previous` now marks where the last code point begins: with a trailing NBSP (C2 A0) in a
        // full window it went from 4 to 2, so `end` drops by 2.
        end -= static_cast<std::size_t>(window - previous);
    }
    return utf8.substr(start, end - start);
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view utf8) {
    return trimWhere(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string_view trimSpacesAndTabs(std::string_view utf8) {
    return trimWhere(utf8, [](UChar32 c) { return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string collapseWhiteSpace(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::int32_t length = icuLength(utf8);
    std::string collapsed;
    // Enough for the whole result, since each space written replaces at least one byte of white
    // space.
    collapsed.reserve(utf8.size());
    bool spaceBefore = false;
    for (std::int32_t next = 0; next < length;) {
        std::int32_t start = next;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            spaceBefore = true;
            continue;
        }
        // The space is written only when another piece follows an earlier one, so runs at either
        // end leave nothing: "  a  b " gives "a b".
        if (spaceBefore && !collapsed.empty()) {
            collapsed.push_back(' ');
        }
        spaceBefore = false;
        collapsed.append(
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start)));
    }
    return collapsed;
}

}  // namespace tolva::helper::text
