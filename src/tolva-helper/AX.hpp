#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.hpp"
#include "platform/Workspace.hpp"

namespace tolva::app {

class WebAccessibility;

// Typed reads over the accessibility seam, and the search for the focused element of the front
// application. An absent element is a null `AXElementRef`; every failure of a call (no permission, no
// answer within the messaging timeout, no such attribute, a value of another type) reads as absent, an
// empty list or a skipped step, never as an error.
//
// Threads: `focus` runs on the main thread (it uses the main thread's `WebAccessibility`); every other
// operation keeps no state and may run on any thread, the browser-URL queue included.
class AX {
  public:
    // How long one accessibility call may wait for the other application.
    static constexpr double messagingTimeout = 0.25;

    // The front application, its application element and the element that has the keyboard focus in it;
    // each may be absent.
    struct Focus {
        std::optional<platform::RunningApplication> app;
        platform::AXElementRef appElement;
        platform::AXElementRef element;
    };

    AX(platform::Accessibility& accessibility, platform::Workspace& workspace)
        : accessibility_(accessibility), workspace_(workspace) {}

    // The attribute's value when it is an element.
    platform::AXElementRef element(const platform::AXElementRef& element, std::string_view attribute) const;
    // The attribute's value when it is a string.
    std::optional<std::string> string(const platform::AXElementRef& element,
                                      std::string_view attribute) const;
    // "AXSelectedTextRange".
    std::optional<platform::AXRange> selectedRange(const platform::AXElementRef& element) const;
    // The text in `range` through "AXStringForRange".
    std::optional<std::string> string(platform::AXRange range, const platform::AXElementRef& element) const;
    // "AXURL", given either as a URL object (its absolute string) or as a string.
    std::optional<std::string> url(const platform::AXElementRef& element) const;
    // The elements among "AXChildren", in order; anything else in the array is skipped.
    std::vector<platform::AXElementRef> children(const platform::AXElementRef& element) const;

    // The focused application (from the system-wide element, else the workspace's frontmost application)
    // and its focused element. Sets the messaging timeout on the system-wide and the application element
    // and switches on the web accessibility of the application through `web`.
    Focus focus(WebAccessibility& web) const;

    platform::Accessibility& accessibility() const { return accessibility_; }
    platform::Workspace& workspace() const { return workspace_; }

  private:
    std::optional<platform::AXValue> value(const platform::AXElementRef& element,
                                           std::string_view attribute) const;

    platform::Accessibility& accessibility_;
    platform::Workspace& workspace_;
};

}  // namespace tolva::app
