#include "helper/hotkeys/HotkeyStateMachine.hpp"

#include <algorithm>
#include <utility>

namespace tolva::helper::hotkeys {

using ipc::HotkeyAction;
using Case = HotkeyStateMachine::State::Case;

HotkeyStateMachine::HotkeyStateMachine(ResolvedHotkeys config) : config_(std::move(config)) {}

std::vector<HotkeyAction> HotkeyStateMachine::keyDown(const KeyId& key, double atMs) {
    if (!pressed_.insert(key).second) {
        return {};
    }
    std::optional<HotkeyAction> action;
    if (key == KeyId::esc) {
        if (isRecording()) {
            state_ = State::suppressed();
            lastShortTapReleaseAt_.reset();
            action = HotkeyAction::cancel;
        }
    } else {
        action = pressInState(key, atMs);
    }
    return action ? std::vector{*action} : std::vector<HotkeyAction>{};
}

std::vector<HotkeyAction> HotkeyStateMachine::keyUp(const KeyId& key, double atMs) {
    if (pressed_.erase(key) == 0) {
        return {};
    }
    std::optional<HotkeyAction> action = releaseInState(key, atMs);
    return action ? std::vector{*action} : std::vector<HotkeyAction>{};
}

std::optional<HotkeyAction> HotkeyStateMachine::pressInState(const KeyId& key, double atMs) {
    switch (state_.kind) {
        case Case::idle:
            if (matches(config_.command)) {
                state_ = State::chord(Mode::command, atMs);
                lastShortTapReleaseAt_.reset();
                return HotkeyAction::commandDown;
            }
            if (matches(config_.prompt)) {
                state_ = State::chord(Mode::prompt, atMs);
                lastShortTapReleaseAt_.reset();
                return HotkeyAction::promptDown;
            }
            if (matches(config_.pushToTalk)) {
                bool secondTap = isShortTapPairable(atMs);
                state_ = secondTap ? State::handsFreeStartHeld() : State::ptt(atMs);
                lastShortTapReleaseAt_.reset();
                return secondTap ? HotkeyAction::handsFreeStart : HotkeyAction::pttDown;
            }
            return std::nullopt;
        case Case::ptt:
            // A chord reached from push-to-talk keeps its start, so its hold counts from the first press.
            if (matches(config_.command)) {
                state_ = State::chord(Mode::command, state_.startedAt);
                return HotkeyAction::commandDown;
            }
            if (matches(config_.prompt)) {
                state_ = State::chord(Mode::prompt, state_.startedAt);
                return HotkeyAction::promptDown;
            }
            state_ = State::suppressed();
            return HotkeyAction::cancel;
        case Case::handsFree: {
            const Hotkey& pushToTalk = config_.pushToTalk;
            bool onlyPushToTalkHeld =
                std::ranges::all_of(pressed_, [&](const KeyId& held) { return pushToTalk.contains(held); });
            if (pushToTalk.contains(key) && onlyPushToTalkHeld) {
                state_ = State::suppressed();
                return HotkeyAction::handsFreeStop;
            }
            return std::nullopt;
        }
        case Case::chord:
        case Case::handsFreeStartHeld:
        case Case::suppressed:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<HotkeyAction> HotkeyStateMachine::releaseInState(const KeyId& key, double atMs) {
    switch (state_.kind) {
        case Case::ptt: {
            if (!config_.pushToTalk.contains(key)) {
                return std::nullopt;
            }
            bool heldLongEnough = atMs - state_.startedAt >= config_.minHoldMs;
            state_ = State::idle();
            if (heldLongEnough) {
                lastShortTapReleaseAt_.reset();
                return HotkeyAction::pttUp;
            }
            // Too short for dictation, but it may be the first half of a double tap.
            lastShortTapReleaseAt_ = config_.handsFreeDoubleTap ? std::optional{atMs} : std::nullopt;
            return HotkeyAction::cancel;
        }
        case Case::chord: {
            Mode mode = state_.mode;
            if (!hotkeyOf(mode).contains(key)) {
                return std::nullopt;
            }
            bool heldLongEnough = atMs - state_.startedAt >= config_.minHoldMs;
            state_ = anyHotkeyKeyPressed() ? State::suppressed() : State::idle();
            if (!heldLongEnough) {
                return HotkeyAction::cancel;
            }
            return mode == Mode::command ? HotkeyAction::commandUp : HotkeyAction::promptUp;
        }
        case Case::handsFreeStartHeld:
            if (config_.pushToTalk.contains(key)) {
                state_ = State::handsFree();
            }
            return std::nullopt;
        case Case::suppressed:
            if (!anyHotkeyKeyPressed()) {
                state_ = State::idle();
            }
            return std::nullopt;
        case Case::idle:
        case Case::handsFree:
            return std::nullopt;
    }
    return std::nullopt;
}

void HotkeyStateMachine::tick(double atMs) {
    // Kept at exactly the window: a press then still pairs.
    if (lastShortTapReleaseAt_ && atMs - *lastShortTapReleaseAt_ > ResolvedHotkeys::doubleTapWindowMs) {
        lastShortTapReleaseAt_.reset();
    }
}

void HotkeyStateMachine::reconfigure(ResolvedHotkeys config) {
    config_ = std::move(config);
    state_ = State::idle();
    lastShortTapReleaseAt_.reset();
}

void HotkeyStateMachine::reset() {
    state_ = State::idle();
    pressed_.clear();
    lastShortTapReleaseAt_.reset();
}

bool HotkeyStateMachine::isRecording() const {
    switch (state_.kind) {
        case Case::ptt:
        case Case::chord:
        case Case::handsFreeStartHeld:
        case Case::handsFree:
            return true;
        case Case::idle:
        case Case::suppressed:
            return false;
    }
    return false;
}

bool HotkeyStateMachine::isShortTapPairable(double atMs) const {
    return config_.handsFreeDoubleTap && lastShortTapReleaseAt_ &&
           atMs - *lastShortTapReleaseAt_ <= ResolvedHotkeys::doubleTapWindowMs;
}

bool HotkeyStateMachine::anyHotkeyKeyPressed() const {
    return std::ranges::any_of(pressed_, [&](const KeyId& held) {
        return config_.pushToTalk.contains(held) || config_.command.contains(held) ||
               config_.prompt.contains(held);
    });
}

const Hotkey& HotkeyStateMachine::hotkeyOf(Mode mode) const {
    return mode == Mode::command ? config_.command : config_.prompt;
}

}  // namespace tolva::helper::hotkeys
