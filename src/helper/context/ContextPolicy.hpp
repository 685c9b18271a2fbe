#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::helper::context {

// Which focused elements are secure, which are text inputs and whose text may be read, and how the text
// before the caret is cut. Roles are accessibility role names ("AXTextField" ...). A character is a
// user-perceived character (extended grapheme cluster); UTF-16 offsets count UTF-16 code units, the unit
// in which accessibility interfaces report text ranges. Pure functions, no instances.
class ContextPolicy {
  public:
    ContextPolicy() = delete;

    // The most characters of text before the caret that the context carries.
    static constexpr std::int64_t maxTextBefore = 500;

    // A password field, by its role or subrole.
    static bool isSecure(std::optional<std::string_view> role, std::optional<std::string_view> subrole);

    // A text field, text area or combo box.
    static bool isTextInput(std::optional<std::string_view> role);

    // Text may be read unless secure input is on or the element is secure; the role need not be a text input.
    static bool mayReadText(std::optional<std::string_view> role, std::optional<std::string_view> subrole,
                            bool secureInputActive);

    // The last `max` characters of `text`, or all of it when it has no more. A negative `max` counts as 0.
    static std::string lastCharacters(std::string_view text, std::int64_t max);

    // The last `max` characters of `value` before the caret at `selectionLocationUTF16`. The location is
    // clamped to the value, and one that falls inside a character (between the halves of a surrogate pair,
    // inside an emoji sequence or a letter with combining marks) moves back to that character's start.
    static std::string textBefore(std::string_view value, std::int64_t selectionLocationUTF16,
                                  std::int64_t max);
};

}  // namespace tolva::helper::context
