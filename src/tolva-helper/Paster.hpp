#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/ipc/PasteOutcome.hpp"
#include "platform/Accessibility.hpp"
#include "platform/Async.hpp"
#include "platform/Clock.hpp"
#include "platform/KeyPoster.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PauseScope.hpp"
#include "platform/PermissionServices.hpp"
#include "platform/TaskRunner.hpp"
#include "tolva-helper/AX.hpp"
#include "tolva-helper/Clipboard.hpp"
#include "tolva-helper/Keystrokes.hpp"
#include "tolva-helper/PasteProbe.hpp"
#include "tolva-helper/WebAccessibility.hpp"

namespace tolva::app {

// Inserts text into the focused field of the front application: through the clipboard and the synthetic
// paste chord, checked through accessibility (a first check 150 ms after the chord, rechecks after 250 and
// 500 ms more), with the accessibility insert of the selected text as the fallback, the text left on the
// clipboard when nothing worked, and otherwise the user's clipboard put back 500 ms later. Secure fields and
// secure keyboard entry get no keystroke. Every paste writes one "info" log line, its trace.
//
// Main thread only. Pastes run one at a time in the order they were queued; their pauses suspend without
// blocking the main thread. Destroying the paster ends the running paste where it is paused, drops the queued
// ones without calling their `done`, and drops the restores not yet due (`restoreNow` first keeps them).
class Paster {
  public:
    using Done = std::function<void(helper::ipc::PasteOutcome outcome, bool verified)>;

    // The platform's seams and the components the paster works with, all outliving it.
    struct Parts {
        const AX& ax;
        WebAccessibility& web;
        platform::Pasteboard& pasteboard;
        Keystrokes& keystrokes;
        PasteProbe& probe;
        platform::PermissionServices& permissions;
        platform::KeyPoster& keyPoster;
        platform::Clock& clock;
        platform::TaskRunner& main;
    };

    // How long after a paste the user's clipboard comes back.
    static constexpr std::chrono::milliseconds restoreDelay{500};
    // The pause between the chord and the first check, and after the accessibility insert.
    static constexpr std::chrono::milliseconds firstCheckDelay{150};
    static constexpr std::chrono::milliseconds afterInsertDelay{50};
    // `readLastTarget` reads a field for this long after the paste into it ...
    static constexpr double lastTargetLifetimeSeconds = 600;
    // ... and only while its value has at most this many characters.
    static constexpr std::size_t maxReadBackCharacters = 20000;

    explicit Paster(Parts parts);

    // Queues a paste of `text` and returns at once. `done` runs later on the main thread, once per paste, in
    // the order of the `enqueue` calls, each after the previous paste's `done` has returned.
    void enqueue(std::string text, Done done);
    // The current value of the field last pasted into, if it was a readable text input, the paste is less
    // than 600 s old and the field may still be read; none otherwise.
    std::optional<std::string> readLastTarget();
    // Carries out at once the clipboard restores that are waiting for their delay (at exit, so that the
    // user's clipboard is not left holding the pasted text).
    void restoreNow();

  private:
    struct Job {
        std::string text;
        Done done;
    };
    struct Result {
        helper::ipc::PasteOutcome outcome;
        bool verified;
    };
    struct LastTarget {
        platform::AXElementRef element;
        double at;  // wall-clock seconds
    };
    struct Restore {
        Clipboard::Snapshot snapshot;
        std::int64_t settledChange;
    };
    using Trace = std::vector<std::string>;

    void startNext();
    platform::Async<Result> paste(std::string text);
    platform::Async<Result> pasteTraced(std::string text, Trace& trace);
    platform::Async<> restoreLater(std::uint64_t id);
    void restoreIfUntouched(const Restore& restore);
    std::optional<std::string> value(const platform::AXElementRef& element) const;
    bool selectedTextSettable(const platform::AXElementRef& element) const;

    Parts parts_;
    Clipboard clipboard_;
    std::deque<Job> queue_;
    bool running_ = false;
    std::optional<LastTarget> lastTarget_;
    std::map<std::uint64_t, Restore> restores_;
    std::uint64_t nextRestore_ = 0;
    // Held weakly by the task that starts the next paste.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: the paused pastes and restores go before what they use.
    platform::PauseScope jobs_;
    platform::PauseScope restoreScope_;
};

}  // namespace tolva::app
