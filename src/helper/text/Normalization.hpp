#pragma once

#include <string>
#include <string_view>

namespace tolva::helper::text {

// Normalization Form C of UTF-8 text: "e" followed by a combining acute accent becomes "é". Bytes that are
// not valid UTF-8 are kept as they are.
std::string toNFC(std::string_view utf8);

// Whether two texts are canonically equivalent, that is equal once both are in the same normalization form
// ("é" precomposed and decomposed are equal; "ﬁ" and "fi" are not, that is only a compatibility mapping).
bool isCanonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace tolva::helper::text
