#pragma once

#include <unicode/utypes.h>

#include <cstdint>
#include <string_view>

namespace tolva::helper::text {

// ICU reports failures through status codes. The operations here fail only when the ICU data is missing or
// memory runs out, which no caller can recover from, so a failure stops the process with a message.
void requireSuccess(UErrorCode status, std::string_view operation);

// ICU indexes text with 32-bit signed lengths; longer text is refused with a message instead of being
// silently truncated.
std::int32_t icuLength(std::string_view utf8);

}  // namespace tolva::helper::text
