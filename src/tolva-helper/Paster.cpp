/*
 * Runs each queued paste as a coroutine on the main runner: it inspects the focus, puts the text
 * on the clipboard, posts the chord, then compares the field's value with the one read beforehand
 * until `PastePolicy` names an outcome. `enqueue` feeds a queue that `startNext` drains,
 * `pasteTraced` does the work, and `paste` logs the trace it filled. A paste can leave two things
 * behind: the field that `readLastTarget` reads, and a saved clipboard in `restores_`, put back by
 * `restoreLater` or `restoreNow`, whichever takes the entry out first.
 */
#include "tolva-helper/Paster.hpp"

#include "helper/context/ContextPolicy.hpp"
#include "helper/context/PastePolicy.hpp"
#include "helper/text/Graphemes.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::context::ContextPolicy;
using helper::context::PastePolicy;
using helper::context::PasteVerification;
using helper::ipc::PasteOutcome;
using Step = PastePolicy::Step;

namespace {

// The accessibility role of terminal emulators, which paste with Shift added to the chord.
constexpr std::string_view terminalRole = "AXTerminal";

std::string join(const std::vector<std::string>& parts) {
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) {
            line += ' ';
        }
        line += part;
    }
    return line;
}

}  // namespace

Paster::Paster(Parts parts)
    : parts_(parts), clipboard_(parts.pasteboard, parts.main), jobs_(parts.main), restoreScope_(parts.main) {}

// `running_` stays true from the first start until `startNext` finds the queue empty, so a job
// added meanwhile only waits. Starting it here would let two pastes interleave on one clipboard.
void Paster::enqueue(std::string text, Done done) {
    queue_.push_back(Job{std::move(text), std::move(done)});
    if (!running_) {
        startNext();
    }
}

// `running_` is still true while `done` runs and until the posted call arrives, so a paste queued
// from inside `done` goes behind those already waiting.
void Paster::startNext() {
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    // The scope is a member: its completion never runs after the paster has gone.
    jobs_.start(paste(std::move(job.text)), [this, done = std::move(job.done)](Result result) {
        done(result.outcome, result.verified);
        // Posted rather than called, so that pastes that end without a pause do not nest one inside the
        // other.
        parts_.main.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) {
                startNext();
            }
        });
    });
}

// The trace lives in this coroutine's frame, which outlasts the inner one, so the reference stays
// valid across every pause. Logging here also covers each early return of `pasteTraced`.
platform::Async<Paster::Result> Paster::paste(std::string text) {
    Trace trace;
    const Result result = co_await pasteTraced(std::move(text), trace);
    std::string line = "paste: " + join(trace) + " → " + std::string(helper::ipc::toString(result.outcome));
    if (result.verified) {
        line += " (verified)";
    }
    Log::write(Log::info, line);
    co_return result;
}

platform::Async<Paster::Result> Paster::pasteTraced(std::string text, Trace& trace) {
    const AX& ax = parts_.ax;
    // Cleared first, so that a paste which ends early or fails does not leave an earlier paste's
    // field as the target.
    lastTarget_.reset();
    const auto focus = ax.focus(parts_.web);
    const auto& element = focus.element;
    trace.push_back("app=" + (focus.app && focus.app->bundleIdentifier ? *focus.app->bundleIdentifier : "?"));

    std::optional<std::string> role;
    std::optional<std::string> subrole;
    if (element) {
        role = ax.string(element, "AXRole");
        subrole = ax.string(element, "AXSubrole");
    }
    const bool secureInput = ax.workspace().secureEventInputEnabled();
    trace.push_back("role=" + role.value_or("none") + (subrole ? "/" + *subrole : ""));
    const bool trusted = parts_.permissions.accessibilityTrusted();
    trace.push_back(std::string("trusted=") + (trusted ? "true" : "false") +
                    " post=" + (parts_.keyPoster.canPost() ? "true" : "false"));

    // This exit and the next come before the snapshot and the chord: the text replaces the
    // clipboard as an ordinary copy, and no restore is scheduled.
    if (auto blocked = PastePolicy::initial(secureInput, ContextPolicy::isSecure(role, subrole))) {
        clipboard_.setText(text, false);
        co_return Result{blocked->outcome, blocked->verified};
    }
    if (!parts_.permissions.accessibilityTrusted()) {
        clipboard_.setText(text, false);
        co_return Result{PasteOutcome::clipboardOnly, false};
    }

    // The baseline for every later check, so it has to be read before the chord can change the
    // field. Without a text input, both the baseline and the later readings are none.
    const bool checkable = element && ContextPolicy::isTextInput(role);
    const auto before = checkable ? value(element) : std::nullopt;

    // Taken before `setText` replaces the contents. The change count that `settle` returns is kept
    // with the snapshot and later decides whether the restore may still happen.
    auto snapshot = co_await clipboard_.snapshot();
    const auto change = clipboard_.setText(text, true);
    const auto settled = co_await clipboard_.settle(text, change);
    trace.push_back("pb=" + settled.state);

    trace.push_back("posted=" + co_await parts_.keystrokes.postCommandV(role == terminalRole));
    co_await platform::sleep(parts_.main, firstCheckDelay);

    trace.push_back(std::string("checkable=") + (checkable ? "true" : "false") +
                    " before=" + (before ? std::to_string(helper::text::graphemeCount(*before)) : "nil"));
    auto readAfter = [&] { return checkable ? value(element) : std::nullopt; };
    auto verdict = PastePolicy::verify(before, readAfter(), text);
    trace.push_back("check=" + std::string(helper::context::toString(verdict)));
    // The second argument numbers the check: 0 here, then 1 and 2 in the loop. With pauses of 150,
    // 250 and 500 ms, the checks fall about 150, 400 and 900 ms after the chord.
    auto step = PastePolicy::afterCommandV(verdict, 0, selectedTextSettable(element), false);

    for (std::size_t k = 0; step.kind == Step::Case::recheck && k < PastePolicy::recheckDelaysMs.size();
         ++k) {
        co_await platform::sleep(parts_.main, std::chrono::milliseconds(PastePolicy::recheckDelaysMs[k]));
        verdict = PastePolicy::verify(before, readAfter(), text);
        trace.push_back("check=" + std::string(helper::context::toString(verdict)));
        const bool settable = selectedTextSettable(element);
        // True when the V key-down was seen, yet a field that was empty before the paste still
        // reads as empty. A value that cannot be read does not count as empty.
        const bool stayedEmpty = [&] {
            if (!parts_.probe.vSeen || !before || !before->empty() || !element || !checkable) {
                return false;
            }
            const auto now = value(element);
            return now && now->empty();
        }();
        step = PastePolicy::afterCommandV(verdict, static_cast<int>(k) + 1, settable, stayedEmpty);
    }

    // Success from the call is not taken as proof by itself: after a short pause the field is read
    // again and compared with the same baseline, and the policy weighs both.
    if (step.kind == Step::Case::tryAXInsert) {
        const bool inserted =
            parts_.ax.accessibility().setAttributeValue(element, "AXSelectedText", platform::AXValue{text}) ==
            platform::AXError::success;
        trace.push_back(std::string("axInsert=") + (inserted ? "true" : "false"));
        co_await platform::sleep(parts_.main, afterInsertDelay);
        step = PastePolicy::afterAXInsert(inserted, PastePolicy::verify(before, readAfter(), text));
    }

    // A step that is still not final, such as a recheck once the delays are used up, ends as
    // failed, with no target remembered and no restore scheduled.
    if (step.kind != Step::Case::finish) {
        co_return Result{PasteOutcome::failed, false};
    }
    // `clipboardOnly` counts too, because the user may then paste by hand into this same field.
    if (checkable && (step.outcome == PasteOutcome::pasted || step.outcome == PasteOutcome::typed ||
                      step.outcome == PasteOutcome::clipboardOnly)) {
        lastTarget_ = LastTarget{element, parts_.clock.wallSeconds()};
    }
    if (step.restoreClipboard) {
        // The next paste may start before this delay ends, so several restores can wait at once,
        // each under its own id. The snapshot is kept in the map rather than in the coroutine so
        // that `restoreNow` can reach it.
        const auto id = nextRestore_++;
        restores_.emplace(id, Restore{std::move(snapshot), settled.change});
        restoreScope_.start(restoreLater(id));
    } else if (step.outcome == PasteOutcome::clipboardOnly) {
        // Left for the user to paste by hand, this time as an ordinary copy that history tools record.
        clipboard_.setText(text, false);
    }
    co_return Result{step.outcome, step.verified};
}

platform::Async<> Paster::restoreLater(std::uint64_t id) {
    co_await platform::sleep(parts_.main, restoreDelay);
    auto found = restores_.find(id);
    if (found == restores_.end()) {
        co_return;  // carried out early by `restoreNow`
    }
    const Restore restore = std::move(found->second);
    restores_.erase(found);
    restoreIfUntouched(restore);
}

// Emptying the map makes the coroutines still asleep find no entry and end without a second
// restore.
void Paster::restoreNow() {
    auto due = std::move(restores_);
    restores_.clear();
    for (const auto& [id, restore] : due) {
        restoreIfUntouched(restore);
    }
}

// With a settled count of 12, a current count of 12 restores the snapshot and 13 leaves the
// clipboard alone.
void Paster::restoreIfUntouched(const Restore& restore) {
    // Somebody wrote since our last write (the user copied, or a later paste): what they put there stays.
    if (parts_.pasteboard.changeCount() == restore.settledChange) {
        clipboard_.restore(restore.snapshot);
    }
}

std::optional<std::string> Paster::readLastTarget() {
    if (!lastTarget_) {
        return std::nullopt;
    }
    // A clock that went backwards still passes.
    if (parts_.clock.wallSeconds() - lastTarget_->at >= lastTargetLifetimeSeconds) {
        return std::nullopt;
    }
    // Role and secure input are queried again, since either may have changed since the paste.
    const auto& element = lastTarget_->element;
    const auto role = parts_.ax.string(element, "AXRole");
    const auto subrole = parts_.ax.string(element, "AXSubrole");
    if (!ContextPolicy::isTextInput(role) ||
        !ContextPolicy::mayReadText(role, subrole, parts_.ax.workspace().secureEventInputEnabled())) {
        return std::nullopt;
    }
    auto text = value(element);
    if (!text || helper::text::graphemeCount(*text) > maxReadBackCharacters) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> Paster::value(const platform::AXElementRef& element) const {
    return parts_.ax.string(element, "AXValue");
}

// `settable` is filled in by the call, so it is looked at only after the call reports success; an
// error counts as not settable.
bool Paster::selectedTextSettable(const platform::AXElementRef& element) const {
    if (!element) {
        return false;
    }
    bool settable = false;
    return parts_.ax.accessibility().isAttributeSettable(element, "AXSelectedText", settable) ==
               platform::AXError::success &&
           settable;
}

}  // namespace tolva::app
