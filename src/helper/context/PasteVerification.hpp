#pragma once

#include <string_view>

namespace tolva::helper::context {

// What a reading of the target field after a paste says about the inserted text.
enum class PasteVerification {
    verified,     // the field demonstrably contains the inserted text
    notVerified,  // the field could be read and shows no sign of the text
    unknown,      // the field could not be read after the attempt
};

// The case name, as the paster's trace line shows it.
constexpr std::string_view toString(PasteVerification verification) {
    switch (verification) {
        case PasteVerification::verified:
            return "verified";
        case PasteVerification::notVerified:
            return "notVerified";
        case PasteVerification::unknown:
            return "unknown";
    }
    return "unknown";
}

}  // namespace tolva::helper::context
