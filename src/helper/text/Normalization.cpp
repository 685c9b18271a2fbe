/*
 * Normalizes UTF-8 to NFC through ICU and compares texts by their normalized forms. Each ICU call
 * reports through a status that goes to `requireSuccess` before the result is used. The comparison
 * tries byte equality first, then a check of both sides, and builds normalized copies only when
 * neither settles the answer.
 */
#include "helper/text/Normalization.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {
namespace {

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    requireSuccess(status, "Normalizer2::getNFCInstance");
    // ICU owns this shared instance, so callers may keep the reference but must not delete it.
    return *instance;
}

bool isNFC(const icu::Normalizer2& normalizer, std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    bool normalized = normalizer.isNormalizedUTF8(icu::StringPiece(utf8.data(), icuLength(utf8)), status);
    requireSuccess(status, "Normalizer2::isNormalizedUTF8");
    return normalized;
}

}  // namespace

std::string toNFC(std::string_view utf8) {
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, icuLength(utf8));
    UErrorCode status = U_ZERO_ERROR;
    nfc().normalizeUTF8(0, icu::StringPiece(utf8.data(), icuLength(utf8)), sink, nullptr, status);
    requireSuccess(status, "Normalizer2::normalizeUTF8");
    return normalized;
}

bool isCanonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Two different texts that are both already normalized cannot be equivalent; this spares the copies
    // in the common case of plain text.
    const icu::Normalizer2& normalizer = nfc();
    if (isNFC(normalizer, a) && isNFC(normalizer, b)) {
        return false;
    }
    // At least one side is not in NFC here: "e" plus U+0301 and precomposed U+00E9 differ in
    // bytes, yet both become C3 A9.
    return toNFC(a) == toNFC(b);
}

}  // namespace tolva::helper::text
