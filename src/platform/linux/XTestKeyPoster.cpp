#include "platform/linux/XTestKeyPoster.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/linux/X11KeyCodes.hpp"

namespace tolva::platform::linuxdesktop {

bool XTestKeyPoster::post(Stream, std::int64_t keycode, bool down, std::uint64_t, std::int64_t marker) {
    if (!connection_ || !connection_->alive()) {
        connection_ = connector_.take();
    }
    Display* display = connection_ ? connection_->display() : nullptr;
    auto xKeycode = X11KeyCodes::xKeycode(keycode);
    if (display == nullptr || !xKeycode) {
        return false;
    }
    // The connection only sends; what the server sends every client (keymap changes) is dropped here so
    // that it does not pile up.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
    // Recorded first: the tap may read the event before this returns.
    posted_.posted(*xKeycode, down, marker);
    bool sent = XTestFakeKeyEvent(display, *xKeycode, down ? True : False, CurrentTime) != 0;
    XFlush(display);
    return sent;
}

}  // namespace tolva::platform::linuxdesktop
