#pragma once

#include <optional>
#include <set>
#include <vector>

#include "helper/hotkeys/Hotkey.hpp"
#include "helper/hotkeys/KeyId.hpp"
#include "helper/hotkeys/ResolvedHotkeys.hpp"
#include "helper/ipc/HotkeyAction.hpp"

namespace tolva::helper::hotkeys {

// Turns key presses and releases into dictation actions: push-to-talk, hands-free by double tap, the command
// and prompt chords, and cancel. A plain value: times are milliseconds on one monotonic clock that the caller
// chooses and passes in, and the machine never reads a clock of its own.
//
// A hotkey matches when the set of held keys equals its keys exactly. Once a gesture ends or is cancelled the
// machine is suppressed: nothing new starts until no key of any of the three hotkeys is held, so a key left
// down from the last gesture cannot start a new one when another key joins it.
class HotkeyStateMachine {
  public:
    enum class Mode { command, prompt };

    struct State {
        enum class Case {
            idle,                // no hotkey is active
            ptt,                 // push-to-talk held since `startedAt`
            chord,               // the `mode` chord held since `startedAt`
            handsFreeStartHeld,  // the second press of a double tap started hands-free and is still held
            handsFree,           // hands-free dictation running with the keys released
            suppressed,          // waiting for every hotkey key to be released
        };

        Case kind = Case::idle;
        // Meaningful for `chord` only.
        Mode mode = Mode::command;
        // Meaningful for `ptt` and `chord` only.
        double startedAt = 0;

        static constexpr State idle() { return State{}; }
        static constexpr State ptt(double startedAt) { return State{Case::ptt, Mode::command, startedAt}; }
        static constexpr State chord(Mode mode, double startedAt) {
            return State{Case::chord, mode, startedAt};
        }
        static constexpr State handsFreeStartHeld() { return State{Case::handsFreeStartHeld}; }
        static constexpr State handsFree() { return State{Case::handsFree}; }
        static constexpr State suppressed() { return State{Case::suppressed}; }

        // The payload takes part only where it is meaningful.
        constexpr bool operator==(const State& other) const {
            if (kind != other.kind) {
                return false;
            }
            switch (kind) {
                case Case::ptt:
                    return startedAt == other.startedAt;
                case Case::chord:
                    return mode == other.mode && startedAt == other.startedAt;
                default:
                    return true;
            }
        }
    };

    explicit HotkeyStateMachine(ResolvedHotkeys config);

    const State& state() const { return state_; }
    // Every key held, whether or not it belongs to a hotkey.
    const std::set<KeyId>& pressed() const { return pressed_; }
    const ResolvedHotkeys& config() const { return config_; }
    // When the last too-short push-to-talk tap was released; absent when there is none to pair with.
    std::optional<double> lastShortTapReleaseAt() const { return lastShortTapReleaseAt_; }

    // The actions to report for a press or a release, in order; never more than one. A press of a key that
    // is already held (an auto-repeat) and a release of a key that is not held change nothing.
    std::vector<ipc::HotkeyAction> keyDown(const KeyId& key, double atMs);
    std::vector<ipc::HotkeyAction> keyUp(const KeyId& key, double atMs);

    // Forgets a short tap that is too old to be paired any more. Produces no action.
    void tick(double atMs);

    // Installs a new configuration and returns to `idle` without reporting the end of a gesture in progress.
    // Held keys stay known, so releasing them later is not mistaken for anything.
    void reconfigure(ResolvedHotkeys config);

    // Back to the start: `idle`, nothing held, no short tap; the configuration stays.
    void reset();

    // Whether a dictation gesture is under way: `ptt`, `chord`, `handsFreeStartHeld` or `handsFree`.
    bool isRecording() const;

  private:
    bool matches(const Hotkey& hotkey) const { return pressed_ == hotkey.keys; }
    bool isShortTapPairable(double atMs) const;
    bool anyHotkeyKeyPressed() const;
    const Hotkey& hotkeyOf(Mode mode) const;

    std::optional<ipc::HotkeyAction> pressInState(const KeyId& key, double atMs);
    std::optional<ipc::HotkeyAction> releaseInState(const KeyId& key, double atMs);

    State state_;
    std::set<KeyId> pressed_;
    ResolvedHotkeys config_;
    std::optional<double> lastShortTapReleaseAt_;
};

}  // namespace tolva::helper::hotkeys
