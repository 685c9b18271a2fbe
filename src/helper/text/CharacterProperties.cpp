#include "helper/text/CharacterProperties.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tolva::helper::text {

bool isAlphabetic(char32_t codePoint) {
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_ALPHABETIC);
}

bool hasNumericType(char32_t codePoint) {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::optional<char32_t> firstCodePoint(std::string_view utf8) {
    if (utf8.empty()) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    // A code point takes at most four bytes; looking no further keeps the length within ICU's 32 bits.
    auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), 4));
    std::int32_t next = 0;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0) {
        return std::nullopt;
    }
    return static_cast<char32_t>(c);
}

}  // namespace tolva::helper::text
