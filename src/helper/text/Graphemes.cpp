/*
 * Finds grapheme cluster boundaries by running an ICU break iterator directly over the UTF-8
 * bytes. Each function answers the trivial cases first and otherwise builds its own
 * GraphemeBreaks, so calls share no state, but each one pays for the setup.
 */
#include "helper/text/Graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "helper/text/ICUSupport.hpp"

namespace tolva::helper::text {
namespace {

// A character break iterator over UTF-8 text in place; ICU reports its positions as byte offsets.
class GraphemeBreaks {
  public:
    // The text is not copied, so its bytes must outlive this object.
    explicit GraphemeBreaks(std::string_view utf8) {
        UErrorCode status = U_ZERO_ERROR;
        text_.adoptInstead(utext_openUTF8(nullptr, utf8.data(), icuLength(utf8), &status));
        requireSuccess(status, "utext_openUTF8");
        breaks_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        requireSuccess(status, "BreakIterator::createCharacterInstance");
        // The iterator works on its own shallow clone of the UText, so codePointStart can move the
        // index of text_ without disturbing it.
        breaks_->setText(text_.getAlias(), status);
        requireSuccess(status, "BreakIterator::setText");
    }

    // The start of the code point that holds `offset`, as ICU delimits code points (also in invalid UTF-8).
    std::int32_t codePointStart(std::int32_t offset) {
        utext_setNativeIndex(text_.getAlias(), offset);
        return static_cast<std::int32_t>(utext_getNativeIndex(text_.getAlias()));
    }

    icu::BreakIterator* operator->() { return breaks_.get(); }

  private:
    icu::LocalUTextPointer text_;
    std::unique_ptr<icu::BreakIterator> breaks_;
};

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (utf8.empty()) {
        return 0;
    }
    GraphemeBreaks breaks(utf8);
    std::size_t count = 0;
    // first() stands at 0 and each next() moves to the end of one cluster, so the successful steps
    // number the clusters.
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;) {
        ++count;
    }
    return count;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries{0};
    if (utf8.empty()) {
        return boundaries;
    }
    GraphemeBreaks breaks(utf8);
    breaks->first();
    for (std::int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
        boundaries.push_back(static_cast<std::size_t>(at));
    }
    return boundaries;
}

std::size_t graphemeStartAtOrBefore(std::string_view utf8, std::size_t byteOffset) {
    if (byteOffset == 0 || byteOffset >= utf8.size()) {
        return std::min(byteOffset, utf8.size());
    }
    GraphemeBreaks breaks(utf8);
    // The constructor has refused text too long for 32 bits, so the cast fits. For "e" followed by
    // a two-byte combining accent, offset 2 moves back to 1, which is no boundary, and
    // preceding(1) gives 0.
    std::int32_t offset = breaks.codePointStart(static_cast<std::int32_t>(byteOffset));
    if (breaks->isBoundary(offset)) {
        return static_cast<std::size_t>(offset);
    }
    // Offset 0 is always a boundary, so there is an earlier one to find here.
    return static_cast<std::size_t>(breaks->preceding(offset));
}

std::string_view lastGraphemes(std::string_view utf8, std::size_t count) {
    if (utf8.empty()) {
        return utf8;
    }
    GraphemeBreaks breaks(utf8);
    std::int32_t start = breaks->last();
    // Stopping at 0 keeps previous() from returning DONE, which is negative and no valid offset
    // for substr. For "abc" and a count of 2, start goes 3, 2, 1 and the result is "bc".
    for (std::size_t taken = 0; taken < count && start > 0; ++taken) {
        start = breaks->previous();
    }
    return utf8.substr(static_cast<std::size_t>(start));
}

}  // namespace tolva::helper::text
