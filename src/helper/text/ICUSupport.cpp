/*
 * Guards the ICU calls of the text helpers: a failure status or an oversized text is reported on
 * stderr and aborts the process.
 */
#include "helper/text/ICUSupport.hpp"

#include <unicode/utypes.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tolva::helper::text {

void requireSuccess(UErrorCode status, std::string_view operation) {
    // ICU warnings also count as success and pass.
    if (U_SUCCESS(status)) {
        return;
    }
    // A string_view need not end in a null byte, so its length is passed along.
    std::fprintf(stderr, "[tolva-helper] error: %.*s failed: %s\n", static_cast<int>(operation.size()),
                 operation.data(), u_errorName(status));
    std::abort();
}

std::int32_t icuLength(std::string_view utf8) {
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        std::fprintf(stderr, "[tolva-helper] error: text of %zu bytes is too long for ICU\n", utf8.size());
        std::abort();
    }
    return static_cast<std::int32_t>(utf8.size());
}

}  // namespace tolva::helper::text
