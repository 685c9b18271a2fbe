/*
 * Reads a page's URL out of a browser's accessibility tree. Both ways in end in read(): a caller
 * that already holds the elements calls it directly, while frontTab() starts from a pid, posts to
 * the queue, and there gathers the application element, the focused element and a window. The
 * short climb from the focused element comes first; the costlier window search runs only when the
 * climb met no web area with a URL.
 */
#include "tolva-helper/BrowserURL.hpp"

#include <utility>
#include <vector>

namespace tolva::app {

using helper::context::BrowserKind;
using platform::AXElementRef;
using platform::AXError;

BrowserURL::BrowserURL(const AX& ax, platform::Clock& clock, std::int32_t ownPid)
    : ax_(ax), clock_(clock), ownPid_(ownPid) {}

std::optional<std::string> BrowserURL::read(std::optional<BrowserKind> kind, const AXElementRef& appElement,
                                            const AXElementRef& focused, const AXElementRef& window,
                                            Budget budget) const {
    if (kind == BrowserKind::chromium && appElement) {
        // Asked every time: a browser may have dropped its tree since; the answer does not matter.
        ax_.accessibility().setAttributeValue(appElement, "AXManualAccessibility", platform::AXValue{true});
    }

    auto element = focused;
    // The focused element counts as the first one examined; the limit also ends the climb if
    // parents form a loop.
    for (int examined = 0; element && examined < maxAncestors; ++examined) {
        if (ax_.string(element, "AXRole") == "AXWebArea") {
            if (auto url = ax_.url(element)) {
                return BrowserKind::normalizeURL(*url);
            }
        }
        element = ax_.element(element, "AXParent");
    }

    if (!window) {
        return std::nullopt;
    }
    const auto deadline = clock_.monotonic() + std::chrono::round<std::chrono::nanoseconds>(
                                                   std::chrono::duration<double>(budget.seconds));
    struct Pending {
        AXElementRef element;
        bool inToolbar;
    };
    // Entries are never removed: the index walks along the vector while children are added at its
    // end, which gives the breadth-first order.
    std::vector<Pending> queue{{window, false}};
    std::optional<std::string> candidate;
    for (std::size_t visited = 0; visited < queue.size() && std::cmp_less(visited, budget.maxNodes);
         ++visited) {
        // Checked only between elements, so calls already under way can run past the deadline; a
        // candidate found so far is still returned.
        if (clock_.monotonic() >= deadline) {
            break;
        }
        // Copied: appending children below may move the queue's entries.
        const Pending next = queue[visited];
        const auto role = ax_.string(next.element, "AXRole");
        // Unlike in the climb, a URL that does not normalise does not end the search: the area's
        // children are queued like any others.
        if (role == "AXWebArea") {
            if (auto url = ax_.url(next.element)) {
                if (auto normalized = BrowserKind::normalizeURL(*url)) {
                    return normalized;
                }
            }
        }
        if (role == "AXTextField" && next.inToolbar && !candidate) {
            if (auto value = ax_.string(next.element, "AXValue")) {
                // Text that does not normalise leaves the candidate empty, so a later toolbar
                // field can still supply it.
                candidate = BrowserKind::normalizeURL(*value);
            }
        }
        // Handed down to all descendants: a text field in a group in a toolbar counts as inside
        // the toolbar.
        const bool childrenInToolbar = next.inToolbar || role == "AXToolbar";
        for (auto& child : ax_.children(next.element)) {
            queue.push_back({std::move(child), childrenInToolbar});
        }
    }
    return candidate;
}

void BrowserURL::frontTab(std::int32_t pid, Reply reply) {
    // `this` outlives the task: the queue is the last member, so it stops before anything else goes.
    queue_.post([this, pid, reply = std::move(reply)] { reply(frontTab(pid)); });
}

std::optional<std::string> BrowserURL::frontTab(std::int32_t pid) const {
    if (pid <= 0 || pid == ownPid_) {
        return std::nullopt;
    }
    auto app = ax_.workspace().runningApplication(pid);
    if (!app || app->terminated) {
        return std::nullopt;
    }
    auto& accessibility = ax_.accessibility();
    // Set before the first attribute is read, since read() cannot break off a call that has begun.
    accessibility.setMessagingTimeout(accessibility.systemWide(), AX::messagingTimeout);
    auto appElement = accessibility.application(pid);
    accessibility.setMessagingTimeout(appElement, AX::messagingTimeout);

    std::optional<BrowserKind> kind;
    if (app->bundleIdentifier) {
        kind = BrowserKind::from(*app->bundleIdentifier);
    }
    return read(kind, appElement, ax_.element(appElement, "AXFocusedUIElement"), frontWindow(appElement),
                frontTabBudget);
}

AXElementRef BrowserURL::frontWindow(const AXElementRef& appElement) const {
    if (auto window = ax_.element(appElement, "AXFocusedWindow")) {
        return window;
    }
    if (auto window = ax_.element(appElement, "AXMainWindow")) {
        return window;
    }
    // Last resort: the first listed window. A null result leaves read() with the climb alone.
    auto windows = ax_.accessibility().copyAttributeValue(appElement, "AXWindows");
    if (windows.error != AXError::success || !windows.value) {
        return nullptr;
    }
    auto* array = std::get_if<platform::AXArray>(&windows.value->data);
    if (!array || array->empty()) {
        return nullptr;
    }
    auto* first = std::get_if<AXElementRef>(&array->front().data);
    return first ? *first : nullptr;
}

}  // namespace tolva::app
