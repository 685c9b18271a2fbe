#include "platform/linux/XInputAccess.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tolva::platform::linuxdesktop {

namespace {

int xErrorCount = 0;
int countXError(Display*, XErrorEvent*) {
    ++xErrorCount;
    return 0;
}

}  // namespace

bool XInputAccess::rawKeysSelectable() {
    if (x11_ && x11_->alive()) {
        return rawKeysSelectable_;
    }
    x11_ = std::make_unique<X11Connection>();
    rawKeysSelectable_ = false;
    Display* display = x11_->display();
    if (display == nullptr) {
        return false;
    }
    int opcode, event, error;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    // Select raw key events on the root window, see that the server accepts it, then deselect: this
    // connection only checks, it does not listen.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    auto* previous = XSetErrorHandler(&countXError);
    xErrorCount = 0;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    rawKeysSelectable_ = xErrorCount == 0;
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    mask.mask = none;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, True);
    XSetErrorHandler(previous);
    return rawKeysSelectable_;
}

}  // namespace tolva::platform::linuxdesktop
