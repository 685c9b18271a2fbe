#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Async.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::app {

// The paster's access to the clipboard: a full copy of the user's content, the text to paste (optionally
// marked transient), a wait until that text has settled while it is defended against other writers, and
// the copy put back later. Keeps no state between calls. Main thread only; `settle` pauses without
// blocking it and, started in the caller's `PauseScope`, ends with the scope.
class Clipboard {
  public:
    // What was on the clipboard: its items in order, each with the representations that could be read.
    using Snapshot = std::vector<platform::Pasteboard::Item>;

    // How the clipboard settled. `change` is the change count after our last write of the text or after the
    // last foreign write that left the text in place: while the live count still equals it, nobody has
    // written since. `state` is "stable", "touched", "rewritten1", "rewritten2" or "replaced".
    struct Settled {
        std::int64_t change;
        std::string state;
    };

    static constexpr std::chrono::milliseconds pollInterval{25};
    static constexpr int maxPolls = 12;
    // Quiet polls needed after the start or after the last disturbance.
    static constexpr int quietPolls = 3;
    // Foreign replacements undone before giving up.
    static constexpr int maxRewrites = 2;

    Clipboard(platform::Pasteboard& pasteboard, platform::TaskRunner& main)
        : pasteboard_(pasteboard), main_(main) {}

    platform::Async<Snapshot> snapshot();
    // Replaces the content by one item holding `text` as plain text, with the transient marker when
    // `transient`; returns the change count read right after the write.
    std::int64_t setText(const std::string& text, bool transient);
    // Polls every 25 ms, starting with `change` (from `setText`) as ours, until the text has survived three
    // quiet polls since the last disturbance, or twelve polls in all. A foreign write that keeps the text
    // is taken as the new count; one that replaces it is undone by writing the text again (transient), at
    // most twice; a third replacement ends the wait at once as "replaced" with the count of our last write.
    platform::Async<Settled> settle(std::string text, std::int64_t change);
    // Replaces the content by `snapshot`, its items written in one call; an empty snapshot leaves the
    // clipboard empty.
    void restore(const Snapshot& snapshot);

  private:
    platform::Pasteboard& pasteboard_;
    platform::TaskRunner& main_;
};

}  // namespace tolva::app
