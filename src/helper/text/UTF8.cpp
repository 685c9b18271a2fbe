/*
 * Checks UTF-8 by decoding it with ICU one code point at a time, stopping at the first ill-formed
 * sequence; empty text counts as valid.
 */
#include "helper/text/UTF8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::int32_t length = icuLength(bytes);
    for (std::int32_t next = 0; next < length;) {
        UChar32 c;
        U8_NEXT(data, next, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace tolva::helper::text
