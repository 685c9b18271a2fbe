#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "helper/context/BrowserKind.hpp"
#include "platform/Clock.hpp"
#include "platform/SerialQueue.hpp"
#include "tolva-helper/AX.hpp"

namespace tolva::app {

// Finds the URL of a browser's front page: first on the way up from the focused element (a page
// exposes its URL on its "AXWebArea"), then breadth-first through the window under a node and a time
// budget, where a web area's URL beats the address bar (a text field inside a toolbar).
//
// `read` keeps no state and may run on any thread. `frontTab` runs its look-ups one at a time on the
// queue "tolva.helper.browserurl", created with the object, in the order they were asked for.
class BrowserURL {
  public:
    // The limits of one search of a window: elements visited and time on `clock`.
    struct Budget {
        std::int64_t maxNodes = 0;
        double seconds = 0;
    };
    static constexpr Budget captureBudget{400, 0.15};
    static constexpr Budget frontTabBudget{1500, 0.8};
    // The focused element and its ancestors examined before the search.
    static constexpr int maxAncestors = 40;

    using Reply = std::function<void(std::optional<std::string> url)>;

    BrowserURL(const AX& ax, platform::Clock& clock, std::int32_t ownPid);

    // The normalised page URL, or none. A web area met on the way up from `focused` ends the read with
    // its URL, even when that does not normalise; with no window there is no search.
    std::optional<std::string> read(std::optional<helper::context::BrowserKind> kind,
                                    const platform::AXElementRef& appElement,
                                    const platform::AXElementRef& focused,
                                    const platform::AXElementRef& window, Budget budget) const;

    // Returns at once; `reply` is called once on the queue with the URL of the front tab of process `pid`
    // (none for pid 0 or below, the helper itself, or a process that is gone). Look-ups still waiting when
    // the object is destroyed are dropped without a reply.
    void frontTab(std::int32_t pid, Reply reply);

  private:
    std::optional<std::string> frontTab(std::int32_t pid) const;
    platform::AXElementRef frontWindow(const platform::AXElementRef& appElement) const;

    const AX ax_;
    platform::Clock& clock_;
    const std::int32_t ownPid_;
    // Last, so that its thread has stopped before the members its tasks use go.
    platform::SerialQueue queue_{"tolva.helper.browserurl"};
};

}  // namespace tolva::app
