/*
 * Probes, once per connection, whether the server accepts a raw key selection, and keeps the
 * result for readers on other threads. The connector calls `connected` and `disconnected`, which
 * write the state under the mutex and then wake `waitForFirstAnswer`. The probe runs before the
 * mutex is taken, so readers do not wait for its round trip.
 */
#include "platform/linux/XInputAccess.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tolva::platform::linuxdesktop {

XInputAccess::XInputAccess(X11Connector& connector) : connector_(connector) {
    connector_.add(*this);
}

XInputAccess::~XInputAccess() {
    connector_.remove(*this);
}

bool XInputAccess::rawKeysSelectable() {
    std::lock_guard lock(mutex_);
    // Reading consumes the loss: after a drop and a quick reconnect the first call returns false,
    // the second the new connection's result.
    if (lossUnread_) {
        lossUnread_ = false;
        return false;
    }
    return selectable_;
}

void XInputAccess::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, deadline, [this] { return hasAnswer_; });
}

void XInputAccess::connected(X11Connection& connection) {
    Display* display = connection.display();
    bool selectable = false;
    if (display != nullptr) {
        // Select raw key events on the root window, see that the server accepts it, then deselect: this
        // connection only checks, it does not listen.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        const auto errorsBefore = connection.errors();
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        // A refusal arrives as an asynchronous error, so the error count means something only
        // after this round trip.
        XSync(display, False);
        selectable = connection.errors() == errorsBefore && connection.alive();
        unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
        mask.mask = none;
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XFlush(display);
    }
    {
        std::lock_guard lock(mutex_);
        selectable_ = selectable;
        displayConnected_ = display != nullptr;
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

bool XInputAccess::displayConnected() {
    std::lock_guard lock(mutex_);
    return displayConnected_;
}

void XInputAccess::disconnected() {
    {
        std::lock_guard lock(mutex_);
        displayConnected_ = false;
        // An unread loss survives a second disconnect, when `selectable_` is already false.
        lossUnread_ = lossUnread_ || selectable_;
        selectable_ = false;
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

}  // namespace tolva::platform::linuxdesktop
