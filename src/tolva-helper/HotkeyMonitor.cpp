/*
 * Turns keyboard tap events into hotkey actions for the owner's callback. Events carrying the
 * helper's own marker are diverted to the paste probe; the other key events are decoded, timed and
 * fed to the state machine, whose actions are then reported in order. The machine starts from the
 * default hotkeys. Starting and stopping touch only the tap, while a lost tap also ends the
 * gesture in progress and resets the machine.
 */
#include "tolva-helper/HotkeyMonitor.hpp"

#include <cstdlib>

#include "helper/hotkeys/ModifierDecoder.hpp"
#include "tolva-helper/Keystrokes.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::hotkeys::ModifierDecoder;
using helper::hotkeys::ResolvedHotkeys;
using platform::TapEvent;

namespace {

// The machine cannot be built without resolved hotkeys, so defaults that do not resolve end the
// process at construction.
ResolvedHotkeys defaults() {
    auto resolved = ResolvedHotkeys::from(helper::ipc::HotkeyConfig{});
    if (!resolved.ok()) {
        Log::write(Log::error, "the default hotkeys do not resolve: " + resolved.error().description);
        std::abort();
    }
    return resolved.value();
}

}  // namespace

HotkeyMonitor::HotkeyMonitor(Output& out, platform::EventTaps& taps, std::int64_t pasteModifierKeycode,
                             PasteProbe& probe, OnAction onAction)
    : machine_(defaults()),
      out_(out),
      taps_(taps),
      pasteModifierKeycode_(pasteModifierKeycode),
      probe_(probe),
      onAction_(std::move(onAction)) {}

void HotkeyMonitor::configure(const helper::ipc::HotkeyConfig& config) {
    auto resolved = ResolvedHotkeys::from(config);
    if (!resolved.ok()) {
        out_.send(
            helper::ipc::HelperToElectron::Error{std::nullopt, "badHotkeys", resolved.error().description});
        return;
    }
    reconfigure(std::move(resolved).value());
}

bool HotkeyMonitor::start() {
    // A tap that exists but is no longer alive does not count, so calling this again after a loss
    // replaces it.
    if (hasTap()) {
        return true;
    }
    // The tap is a member: destroying the monitor removes it, so its callback never outlives `this`.
    tap_ = taps_.create([this](const TapEvent& event) { onTapEvent(event); });
    if (!tap_) {
        return false;
    }
    tap_->enable(true);
    Log::write(Log::info, "event tap installed");
    return true;
}

void HotkeyMonitor::stop() {
    if (tap_) {
        tap_->enable(false);
        tap_.reset();
    }
}

void HotkeyMonitor::endGestureOfLostTap() {
    using Case = helper::hotkeys::HotkeyStateMachine::State::Case;
    using helper::ipc::HotkeyAction;
    using Mode = helper::hotkeys::HotkeyStateMachine::Mode;
    // No release of the keys held now will ever arrive: end what they hold as if they were released, so
    // that the host is not left recording, and start afresh.
    std::optional<HotkeyAction> ending;
    const auto& state = machine_.state();
    switch (state.kind) {
        case Case::ptt:
            ending = HotkeyAction::pttUp;
            break;
        case Case::chord:
            ending = state.mode == Mode::command ? HotkeyAction::commandUp : HotkeyAction::promptUp;
            break;
        case Case::handsFreeStartHeld:
        case Case::handsFree:
            ending = HotkeyAction::handsFreeStop;
            break;
        default:
            break;
    }
    // Reset comes after the ending is chosen, which depends on the state it discards, and before
    // the callback, which thus finds the machine already reset.
    machine_.reset();
    Log::write(Log::info, "event tap lost; hotkey state reset");
    if (ending && onAction_) {
        onAction_(*ending);
    }
}

void HotkeyMonitor::onTapEvent(const TapEvent& event) {
    // Own keys stop here, or the paste chord could trigger a hotkey. V is recognised by exclusion,
    // as its key code varies with the layout: any marked key-down other than the paste modifier
    // and Shift counts.
    if (event.userData == Keystrokes::marker) {
        if (event.type == TapEvent::keyDown && event.keycode != pasteModifierKeycode_ &&
            event.keycode != Keystrokes::shiftKeycode) {
            probe_.vSeen = true;
        }
        return;
    }
    // Nanoseconds to milliseconds with the fraction kept: 2,500,000 becomes 2.5.
    const double atMs = static_cast<double>(event.timestamp.count()) / 1e6;
    std::vector<helper::ipc::HotkeyAction> actions;
    switch (event.type) {
        case TapEvent::keyDown:
            if (event.isRepeat) {
                return;
            }
            actions = machine_.keyDown(ModifierDecoder::key(event.keycode), atMs);
            break;
        case TapEvent::keyUp:
            actions = machine_.keyUp(ModifierDecoder::key(event.keycode), atMs);
            break;
        case TapEvent::flagsChanged: {
            // The event type does not tell a modifier's press from its release, so the decoder
            // works that out from key code and flags; without a transition the machine is left
            // alone.
            auto transition = ModifierDecoder::transition(event.keycode, event.flags);
            if (!transition) {
                return;
            }
            actions = transition->isDown ? machine_.keyDown(transition->key, atMs)
                                         : machine_.keyUp(transition->key, atMs);
            break;
        }
        case TapEvent::lost:
            endGestureOfLostTap();
            return;
        case TapEvent::disabledByTimeout:
        case TapEvent::disabledByUserInput:
            Log::write(Log::info, "event tap disabled by the system; re-enabling");
            if (tap_) {
                tap_->enable(true);
            }
            return;
        default:
            return;
    }
    for (auto action : actions) {
        if (onAction_) {
            onAction_(action);
        }
    }
    // Reached only by key events that went to the machine, after their actions are out and with
    // the same time.
    machine_.tick(atMs);
}

}  // namespace tolva::app
