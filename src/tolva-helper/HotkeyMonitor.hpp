#pragma once

#include <functional>
#include <memory>

#include "helper/hotkeys/HotkeyStateMachine.hpp"
#include "helper/ipc/HotkeyAction.hpp"
#include "platform/EventTap.hpp"

namespace tolva::app {

// Watches the keyboard of the whole session through a listen-only tap and drives the hotkey state machine
// with it. The helper's own synthetic keys (they carry `Keystrokes::marker`) never reach the machine; their
// V key-down only confirms that the paste keystroke went through. Main thread only.
class HotkeyMonitor {
  public:
    using OnAction = std::function<void(helper::ipc::HotkeyAction)>;

    // `pasteModifierKeycode`: the modifier of the helper's paste chord, whose marked key-down is not the V.
    HotkeyMonitor(platform::EventTaps& taps, std::int64_t pasteModifierKeycode, OnAction onAction);

    // Installs the tap unless one is installed; true when a tap is installed (already, or now).
    bool start();
    void stop();
    // Whether a tap is installed and working.
    bool hasTap() const { return tap && tap->alive(); }

    // The controller reconfigures it in place.
    helper::hotkeys::HotkeyStateMachine machine;

  private:
    void onTapEvent(const platform::TapEvent& event);

    platform::EventTaps& taps_;
    std::int64_t pasteModifierKeycode_;
    std::unique_ptr<platform::EventTapPort> tap;
    OnAction onAction;
};

}  // namespace tolva::app
