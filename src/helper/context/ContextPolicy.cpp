#include "helper/context/ContextPolicy.hpp"

#include <algorithm>

#include "helper/text/Graphemes.hpp"
#include "helper/text/UTF16Offsets.hpp"

namespace tolva::helper::context {
namespace {

constexpr std::string_view secureRole = "AXSecureTextField";
constexpr std::string_view textInputRoles[] = {"AXTextField", "AXTextArea", "AXComboBox"};

}  // namespace

bool ContextPolicy::isSecure(std::optional<std::string_view> role, std::optional<std::string_view> subrole) {
    return role == secureRole || subrole == secureRole;
}

bool ContextPolicy::isTextInput(std::optional<std::string_view> role) {
    return role &&
           std::find(std::begin(textInputRoles), std::end(textInputRoles), *role) != std::end(textInputRoles);
}

bool ContextPolicy::mayReadText(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                                bool secureInputActive) {
    return !secureInputActive && !isSecure(role, subrole);
}

std::string ContextPolicy::lastCharacters(std::string_view text, std::int64_t max) {
    return std::string(text::lastGraphemes(text, static_cast<std::size_t>(std::max<std::int64_t>(max, 0))));
}

std::string ContextPolicy::textBefore(std::string_view value, std::int64_t selectionLocationUTF16,
                                      std::int64_t max) {
    auto location = static_cast<std::size_t>(std::clamp<std::int64_t>(
        selectionLocationUTF16, 0, static_cast<std::int64_t>(text::utf16Length(value))));
    std::size_t end = text::graphemeStartAtOrBefore(value, text::byteOffsetFromUTF16(value, location));
    return lastCharacters(value.substr(0, end), max);
}

}  // namespace tolva::helper::context
