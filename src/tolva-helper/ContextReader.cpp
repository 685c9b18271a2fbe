/*
 * Builds one picture of where the user is working per call of capture(). The focus found at the
 * start feeds what follows: the application gives the names, the element gives the role and the
 * texts, and both go to BrowserURL for the page address. A part that cannot be read is left absent
 * or replaced by a default, and the rest is still filled in.
 */
#include "tolva-helper/ContextReader.hpp"

#include <algorithm>

#include "helper/context/BrowserKind.hpp"
#include "helper/context/ContextPolicy.hpp"

namespace tolva::app {

using helper::context::BrowserKind;
using helper::context::ContextPolicy;

helper::ipc::AppContext ContextReader::capture() {
    helper::ipc::AppContext context;
    context.secureInputActive = ax_.workspace().secureEventInputEnabled();
    auto focus = ax_.focus(web_);

    context.bundleId = focus.app && focus.app->bundleIdentifier ? *focus.app->bundleIdentifier : "unknown";
    context.appName = focus.app && focus.app->localizedName ? *focus.app->localizedName : context.bundleId;

    if (focus.element) {
        auto role = ax_.string(focus.element, "AXRole");
        auto subrole = ax_.string(focus.element, "AXSubrole");
        context.elementRole = role;
        context.isSecureField = ContextPolicy::isSecure(role, subrole);
        // The role and the secure flag are set either way; only the two texts depend on this
        // answer.
        if (ContextPolicy::mayReadText(role, subrole, context.secureInputActive)) {
            auto selected = ax_.string(focus.element, "AXSelectedText");
            if (selected && !selected->empty()) {
                context.selectedText = std::move(selected);
            }
            context.textBefore = textBefore(focus.element);
        }
    }

    if (focus.appElement) {
        auto kind = BrowserKind::from(context.bundleId);
        if (kind == BrowserKind::chromium || kind == BrowserKind::safari) {
            // No other window is tried: without a focused one, only the climb from the focused
            // element can yield a URL.
            auto window = ax_.element(focus.appElement, "AXFocusedWindow");
            context.url =
                browserURL_.read(kind, focus.appElement, focus.element, window, BrowserURL::captureBudget);
        }
    }
    return context;
}

std::optional<std::string> ContextReader::textBefore(const platform::AXElementRef& element) const {
    auto range = ax_.selectedRange(element);
    if (!range) {
        auto value = ax_.string(element, "AXValue");
        if (!value) {
            return std::nullopt;
        }
        // With no known caret, the end of the field stands in for it.
        return ContextPolicy::lastCharacters(*value, ContextPolicy::maxTextBefore);
    }
    const auto caret = range->location;
    if (caret > 0) {
        // A caret at 2500 fetches units 1500 to 2499; a caret at 300 fetches 0 to 299.
        const auto start = std::max<std::int64_t>(0, caret - maxFetchUTF16);
        if (auto text = ax_.string(platform::AXRange{start, caret - start}, element)) {
            return ContextPolicy::lastCharacters(*text, ContextPolicy::maxTextBefore);
        }
    }
    // Reached when the caret is not past the start or the range could not be fetched; the policy
    // then works from the whole value and the caret.
    auto value = ax_.string(element, "AXValue");
    if (!value) {
        // With the caret at the start nothing stands before it, whatever the field holds.
        return caret == 0 ? std::optional<std::string>("") : std::nullopt;
    }
    return ContextPolicy::textBefore(*value, caret, ContextPolicy::maxTextBefore);
}

}  // namespace tolva::app
