#pragma once

#include "platform/EventTap.hpp"
#include "platform/MainLoop.hpp"
#include "platform/linux/HeldKeys.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/XkbKeyLayout.hpp"

namespace tolva::platform::linuxdesktop {

// Keyboard taps on XInput2 raw key events of the root window, each on its own X connection (a spare of the
// connector), read on the main loop. Creating one never waits on the server: without a connected display
// there is no tap. Listen-only by nature: nothing is grabbed and every client still gets every key. X
// keycodes become positional key codes; modifier keys become flag changes carrying the device-dependent bits;
// a press of a key that is already down is a repeat; event times are the server's monotonic milliseconds;
// events the helper's own key poster has just posted carry its marker. A live tap keeps `held` current with
// every key press and release and the slave device it came from.
class XInputEventTaps final : public EventTaps {
  public:
    XInputEventTaps(MainLoop& loop, PostedKeys& posted, HeldKeys& held, X11Connector& connector,
                    XkbKeyLayout& layout)
        : loop_(loop), posted_(posted), held_(held), connector_(connector), layout_(layout) {}

    std::unique_ptr<EventTapPort> create(Callback callback) override;

  private:
    MainLoop& loop_;
    PostedKeys& posted_;
    HeldKeys& held_;
    X11Connector& connector_;
    XkbKeyLayout& layout_;
};

}  // namespace tolva::platform::linuxdesktop
