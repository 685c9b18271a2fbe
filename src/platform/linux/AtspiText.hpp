#pragma once

#include <string>
#include <string_view>

#include "platform/Accessibility.hpp"
#include "platform/linux/AtspiTarget.hpp"

namespace tolva::platform::linuxdesktop {

// The text attributes of an object through its Text, EditableText and Value interfaces. AT-SPI counts
// text positions in code points and the seam in UTF-16 units: every range is converted here, against
// the object's own text.
struct AtspiText {
    // "AXValue": the whole text, else the Value interface's current value.
    static AXResult value(const AtspiTarget& target);
    // "AXSelectedTextRange": the first selection, else the caret as an empty range.
    static AXResult selectedTextRange(const AtspiTarget& target);
    // "AXSelectedText": the text of the first selection; empty without one.
    static AXResult selectedText(const AtspiTarget& target);
    // "AXStringForRange": a range that runs past the end is cut there; one that starts past it is illegal.
    static AXResult stringForRange(const AtspiTarget& target, AXRange range);

    // Whether "AXSelectedText" can be set: the object offers EditableText.
    static AXError selectedTextSettable(const AtspiTarget& target, bool& settable);
    // Replaces the selection (or inserts at the caret) with `text`.
    static AXError setSelectedText(const AtspiTarget& target, std::string_view text);

  private:
    struct Span {
        int start = 0;
        int end = 0;
    };
    static AXError selection(const AtspiTarget& target, Span& span);
    static AXError text(const AtspiTarget& target, int start, int end, std::string& text);
};

}  // namespace tolva::platform::linuxdesktop
