/*
 * Lower-cases UTF-8 through ICU's CaseMap, stopping the process if ICU reports an error.
 */
#include "helper/text/CaseMapping.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {

std::string toLowerCase(std::string_view utf8) {
    std::string lower;
    // The input length only sets the initial capacity; the string still grows if the mapping is
    // longer.
    icu::StringByteSink<std::string> sink(&lower, icuLength(utf8));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), icuLength(utf8)), sink, nullptr, status);
    requireSuccess(status, "CaseMap::utf8ToLower");
    return lower;
}

}  // namespace tolva::helper::text
