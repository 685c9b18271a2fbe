#pragma once

#include <functional>
#include <memory>

#include "helper/hotkeys/HotkeyStateMachine.hpp"
#include "helper/ipc/HotkeyAction.hpp"
#include "helper/ipc/HotkeyConfig.hpp"
#include "platform/EventTap.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PasteProbe.hpp"

namespace tolva::app {

// Watches the keyboard of the whole session through a listen-only tap and drives the hotkey state machine
// with it. The helper's own synthetic keys (they carry `Keystrokes::marker`) never reach the machine; their
// V key-down only confirms that the paste keystroke went through. Main thread only.
class HotkeyMonitor {
  public:
    using OnAction = std::function<void(helper::ipc::HotkeyAction)>;

    // `pasteModifierKeycode`: the modifier of the helper's paste chord, whose marked key-down is not the V.
    // Until `setOnAction`, actions go nowhere.
    HotkeyMonitor(Output& out, platform::EventTaps& taps, std::int64_t pasteModifierKeycode,
                  PasteProbe& probe, OnAction onAction = {});
    // Actions are reported on the main thread, as the keys that make them arrive.
    void setOnAction(OnAction onAction) { onAction_ = std::move(onAction); }

    // Installs the tap unless one is installed; true when a tap is installed (already, or now).
    bool start();
    void stop();
    // Whether a tap is installed and working.
    bool hasTap() const { return tap_ && tap_->alive(); }

    // Installs a new configuration: the machine returns to idle and forgets the last short tap; the keys
    // held down stay held.
    void reconfigure(helper::hotkeys::ResolvedHotkeys hotkeys) { machine_.reconfigure(std::move(hotkeys)); }
    // The host's configuration: installed when it resolves, else refused with one "badHotkeys" error and the
    // configuration in force kept.
    void configure(const helper::ipc::HotkeyConfig& config);
    const helper::hotkeys::HotkeyStateMachine& machine() const { return machine_; }

  private:
    void onTapEvent(const platform::TapEvent& event);
    void endGestureOfLostTap();

    helper::hotkeys::HotkeyStateMachine machine_;
    Output& out_;
    platform::EventTaps& taps_;
    std::int64_t pasteModifierKeycode_;
    PasteProbe& probe_;
    std::unique_ptr<platform::EventTapPort> tap_;
    OnAction onAction_;
};

}  // namespace tolva::app
