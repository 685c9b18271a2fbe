#include "helper/context/PastePolicy.hpp"

#include <cstdint>

#include "helper/text/Graphemes.hpp"
#include "helper/text/Normalization.hpp"
#include "helper/text/WhiteSpace.hpp"

namespace tolva::helper::context {
namespace {

using ipc::PasteOutcome;

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::int64_t length(std::string_view text) {
    return static_cast<std::int64_t>(text::graphemeCount(text));
}

}  // namespace

std::string PastePolicy::collapse(std::string_view text) {
    return text::collapseWhiteSpace(text);
}

PasteVerification PastePolicy::verify(std::optional<std::string_view> before,
                                      std::optional<std::string_view> after, std::string_view inserted) {
    if (!after) {
        return PasteVerification::unknown;
    }
    std::string_view needle = text::trimWhiteSpace(inserted);
    if (needle.empty()) {
        return PasteVerification::verified;
    }
    // An unchanged field is not verified even when it already held the text.
    if (before && text::isCanonicallyEquivalent(*before, *after)) {
        return PasteVerification::notVerified;
    }
    if (contains(*after, needle) || contains(collapse(*after), collapse(needle))) {
        return PasteVerification::verified;
    }
    if (!before) {
        return PasteVerification::notVerified;
    }
    // Editors that reformat what they receive (smart quotes, auto-correction, rich text) may not show the
    // text verbatim; a field that grew by most of its length is taken as having received it.
    std::int64_t growth = length(*after) - length(*before);
    auto threshold = static_cast<std::int64_t>(static_cast<double>(length(needle)) * 0.8);
    bool grewEnough = threshold > 0 ? growth >= threshold : growth > 0;
    return grewEnough ? PasteVerification::verified : PasteVerification::notVerified;
}

std::optional<PastePolicy::Step> PastePolicy::initial(bool secureInputActive, bool isSecureField) {
    if (secureInputActive || isSecureField) {
        return Step::finish(PasteOutcome::blocked, false, false);
    }
    return std::nullopt;
}

PastePolicy::Step PastePolicy::afterCommandV(PasteVerification verification, int attempt, bool axSettable,
                                             bool stayedEmpty) {
    switch (verification) {
        case PasteVerification::verified:
            return Step::finish(PasteOutcome::pasted, true, true);
        case PasteVerification::unknown:
            return Step::finish(PasteOutcome::pasted, false, true);
        case PasteVerification::notVerified:
            break;
    }
    if (attempt < static_cast<int>(recheckDelaysMs.size())) {
        return Step::recheck();
    }
    // Web and Electron editors often keep showing an empty value although the keystroke went through.
    if (stayedEmpty) {
        return Step::finish(PasteOutcome::pasted, false, false);
    }
    if (axSettable) {
        return Step::tryAXInsert();
    }
    return Step::finish(PasteOutcome::clipboardOnly, false, false);
}

PastePolicy::Step PastePolicy::afterAXInsert(bool succeeded, PasteVerification verification) {
    if (!succeeded) {
        return Step::finish(PasteOutcome::clipboardOnly, false, false);
    }
    switch (verification) {
        case PasteVerification::verified:
            return Step::finish(PasteOutcome::typed, true, true);
        case PasteVerification::unknown:
            return Step::finish(PasteOutcome::typed, false, true);
        case PasteVerification::notVerified:
            break;
    }
    return Step::finish(PasteOutcome::clipboardOnly, false, false);
}

}  // namespace tolva::helper::context
