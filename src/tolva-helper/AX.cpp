/*
 * Reads attributes of other applications' accessibility elements and turns the answers into plain
 * typed values. The readers of a simple attribute go through `value`, which folds a null element
 * and a failed call into an empty result, and then pick the expected alternative out of the
 * variant. `focus` builds on them: it settles on an application, prepares its element and only
 * then asks for the focused element. The class caches nothing, so a repeated read asks again.
 */
#include "tolva-helper/AX.hpp"

#include "tolva-helper/WebAccessibility.hpp"

namespace tolva::app {

using platform::AXElementRef;
using platform::AXError;
using platform::AXRange;
using platform::AXValue;

std::optional<AXValue> AX::value(const AXElementRef& element, std::string_view attribute) const {
    if (!element) {
        return std::nullopt;
    }
    auto result = accessibility_.copyAttributeValue(element, attribute);
    if (result.error != AXError::success) {
        return std::nullopt;
    }
    // Passed on as the call gave it, so callers test for an empty result before they look at
    // `data`.
    return std::move(result.value);
}

AXElementRef AX::element(const AXElementRef& element, std::string_view attribute) const {
    auto found = value(element, attribute);
    if (!found) {
        return nullptr;
    }
    auto* ref = std::get_if<AXElementRef>(&found->data);
    return ref ? *ref : nullptr;
}

std::optional<std::string> AX::string(const AXElementRef& element, std::string_view attribute) const {
    auto found = value(element, attribute);
    if (!found) {
        return std::nullopt;
    }
    auto* text = std::get_if<std::string>(&found->data);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<AXRange> AX::selectedRange(const AXElementRef& element) const {
    auto found = value(element, "AXSelectedTextRange");
    if (!found) {
        return std::nullopt;
    }
    auto* range = std::get_if<AXRange>(&found->data);
    return range ? std::optional(*range) : std::nullopt;
}

std::optional<std::string> AX::string(AXRange range, const AXElementRef& element) const {
    if (!element) {
        return std::nullopt;
    }
    // Does not go through `value` because this attribute takes an argument; the null element, the
    // failed call and the missing value are therefore checked here.
    auto result = accessibility_.copyParameterizedAttributeValue(element, "AXStringForRange", AXValue{range});
    if (result.error != AXError::success || !result.value) {
        return std::nullopt;
    }
    auto* text = std::get_if<std::string>(&result.value->data);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<std::string> AX::url(const AXElementRef& element) const {
    auto found = value(element, "AXURL");
    if (!found) {
        return std::nullopt;
    }
    if (auto* url = std::get_if<platform::AXURL>(&found->data)) {
        return std::move(url->absoluteString);
    }
    if (auto* text = std::get_if<std::string>(&found->data)) {
        return std::move(*text);
    }
    return std::nullopt;
}

std::vector<AXElementRef> AX::children(const AXElementRef& element) const {
    std::vector<AXElementRef> elements;
    auto found = value(element, "AXChildren");
    if (!found) {
        return elements;
    }
    if (auto* array = std::get_if<platform::AXArray>(&found->data)) {
        for (auto& entry : *array) {
            // A null reference is dropped like an entry of another type, so callers never receive
            // a null child.
            if (auto* child = std::get_if<AXElementRef>(&entry.data); child && *child) {
                elements.push_back(*child);
            }
        }
    }
    return elements;
}

AX::Focus AX::focus(WebAccessibility& web) const {
    auto systemWide = accessibility_.systemWide();
    // Set before the first read through this element; a limit set later would not cover that read.
    accessibility_.setMessagingTimeout(systemWide, messagingTimeout);
    auto focusedApp = element(systemWide, "AXFocusedApplication");

    Focus focus;
    std::int32_t pid = 0;
    std::optional<platform::RunningApplication> running;
    // A process id counts only when the workspace knows a running application for it; otherwise
    // `running` stays empty and the choice below falls back.
    if (focusedApp && accessibility_.pid(focusedApp, pid) == AXError::success) {
        running = workspace_.runningApplication(pid);
    }
    // The sources are tried in order, and `app` and `appElement` come from the same one, so they
    // never describe two different applications. In the last case the element is kept although no
    // application could be named, so `app` stays empty.
    if (running) {
        focus.app = std::move(running);
        focus.appElement = focusedApp;
    } else if (auto front = workspace_.frontmostApplication()) {
        // The pid is read before `front` is moved from on the next line.
        focus.appElement = accessibility_.application(front->pid);
        focus.app = std::move(front);
    } else if (focusedApp) {
        focus.appElement = focusedApp;
    } else {
        return focus;
    }
    // The limit comes first so that it covers the read of the focused element, and web
    // accessibility is switched on ahead of that read so that the answer can already reflect it.
    accessibility_.setMessagingTimeout(focus.appElement, messagingTimeout);
    web.enable(focus.app, focus.appElement);
    focus.element = element(focus.appElement, "AXFocusedUIElement");
    return focus;
}

}  // namespace tolva::app
