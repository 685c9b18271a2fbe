/*
 * Translates AT-SPI role numbers into the role and subrole names of the seam. A switch decides the
 * roles whose name depends on their states and several fixed ones; the rest go through a table,
 * and a number in neither becomes "AXUnknown". The functions keep no state, and the names are
 * string literals, so a returned view stays valid.
 */
#include "platform/linux/AtspiRoles.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

struct PlainName {
    std::uint32_t role;
    std::string_view name;
};

// Roles with a plain name of their own; numbers as in the AT-SPI role enumeration.
constexpr PlainName plainNames[] = {
    {2, "AXAlert"},
    {7, "AXCheckBox"},
    {9, "AXColorWell"},
    {12, "AXDateField"},
    {20, "AXGroup"},
    {27, "AXImage"},
    {29, "AXStaticText"},
    {31, "AXList"},
    {32, "AXListItem"},
    {33, "AXMenu"},
    {34, "AXMenuBar"},
    {35, "AXMenuItem"},
    {37, "AXTab"},
    {38, "AXTabGroup"},
    {39, "AXGroup"},
    {41, "AXMenu"},
    {42, "AXProgressIndicator"},
    {43, "AXButton"},
    {44, "AXRadioButton"},
    {48, "AXScrollBar"},
    {49, "AXScrollArea"},
    {50, "AXSplitter"},
    {51, "AXSlider"},
    {52, "AXIncrementor"},
    {53, "AXSplitGroup"},
    {55, "AXTable"},
    {56, "AXCell"},
    {60, "AXTerminal"},
    {62, "AXCheckBox"},
    {64, "AXHelpTag"},
    {65, "AXOutline"},
    {66, "AXOutline"},
    {73, "AXGroup"},
    {82, "AXGroup"},
    {83, "AXHeading"},
    {88, "AXLink"},
    {90, "AXRow"},
    {91, "AXRow"},
    {98, "AXList"},
    {99, "AXGroup"},
    {116, "AXStaticText"},
};

}  // namespace

bool AtspiRoles::isWindow(std::uint32_t role) {
    return role == frame || role == window || role == dialog;
}

std::string_view AtspiRoles::axRole(std::uint32_t role, States states) {
    switch (role) {
        case passwordText:
            return "AXSecureTextField";
        case text:
        case entry:
            // Tested before the single-line state, so it wins when an object reports both: an
            // entry with bits 17 and 26 set is a text area.
            if (states.has(multiLine)) {
                return "AXTextArea";
            }
            // A text without either state is a text view; an entry is one line unless it says otherwise.
            if (states.has(singleLine) || role == entry) {
                return "AXTextField";
            }
            return "AXTextArea";
        case editBar:
            return "AXTextField";
        case section:
            // A section counts as a text field only while state bit 7 is set; otherwise it is a
            // mere container.
            return states.has(editable) ? "AXTextArea" : "AXGroup";
        case comboBox:
            return "AXComboBox";
        case documentWeb:
            return "AXWebArea";
        case toolBar:
            return "AXToolbar";
        case frame:
        case window:
        case dialog:
            return "AXWindow";
        case application:
            return "AXApplication";
        default:
            break;
    }
    // The first match wins if a number is listed twice, and an entry for a role that the switch
    // already returns for would never be reached.
    for (const auto& plain : plainNames) {
        if (plain.role == role) {
            return plain.name;
        }
    }
    return "AXUnknown";
}

std::optional<std::string_view> AtspiRoles::axSubrole(std::uint32_t role, States) {
    if (role == passwordText) {
        return "AXSecureTextField";
    }
    if (role == dialog) {
        return "AXDialog";
    }
    return std::nullopt;
}

}  // namespace tolva::platform::linuxdesktop
