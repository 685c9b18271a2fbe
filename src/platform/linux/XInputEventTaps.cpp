#include "platform/linux/XInputEventTaps.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11KeyCodes.hpp"
#include "platform/linux/XkbKeyLayout.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// XF86XK_Fn: the evdev KEY_FN keysym, for keyboards whose Fn key reaches X.
constexpr XkbKeyLayout::Keysym functionKeysym = 0x10081000 + 0x1D0;
// The Caps Lock key's place on an ANSI keyboard, for a keymap that does not say what the key is.
constexpr std::int64_t capsLockPositional = 57;

std::chrono::nanoseconds monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Server times are CLOCK_MONOTONIC milliseconds cut to 32 bits: put back the high bits from our clock.
std::chrono::nanoseconds fromServerTime(Time serverMs) {
    auto nowMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(monotonicNow()).count());
    std::uint32_t behind = static_cast<std::uint32_t>(nowMs) - static_cast<std::uint32_t>(serverMs);
    return std::chrono::milliseconds(nowMs - behind);
}

class XInputEventTapPort final : public EventTapPort {
  public:
    XInputEventTapPort(MainLoop& loop, PostedKeys& posted, HeldKeys& held, XkbKeyLayout& layout,
                       std::unique_ptr<X11Connection> connection, EventTaps::Callback callback)
        : loop_(loop),
          posted_(posted),
          held_(held),
          layout_(layout),
          callback_(std::move(callback)),
          connection_(std::move(connection)) {}

    // Closing the connection ends the selection; nothing here waits on the server. Without a tap no
    // release is seen, so what is held is no longer known.
    ~XInputEventTapPort() override {
        loop_.unwatch(watch_);
        held_.clear();
    }

    // Only queues the selection: a server that refuses it reports an error later, and then the tap is
    // not alive.
    bool open() {
        Display* display = connection_->display();
        if (display == nullptr) {
            return false;
        }
        errorsBefore_ = connection_->errors();
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XFlush(display);
        watch_ = loop_.watchReadable(connection_->fd(), [this] { readEvents(); });
        return true;
    }

    void enable(bool on) override { enabled_ = on; }
    bool alive() const override { return connection_->alive() && connection_->errors() == errorsBefore_; }

  private:
    void readEvents() {
        Display* display = connection_->display();
        if (display == nullptr) {
            reportLost();  // the server went away: this tap is over
            return;
        }
        const int opcode = connection_->xinputOpcode();
        while (XPending(display) > 0 && connection_->alive()) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode ||
                !XGetEventData(display, cookie)) {
                continue;
            }
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                handle(static_cast<unsigned>(raw->detail), cookie->evtype == XI_RawKeyPress, raw->sourceid,
                       raw->time);
            }
            XFreeEventData(display, cookie);
        }
        if (!alive()) {
            reportLost();
        }
    }

    // Once: no release of a key held now will come, and the hotkeys must know.
    void reportLost() {
        loop_.unwatch(watch_);
        watch_ = 0;
        if (lostReported_) {
            return;
        }
        lostReported_ = true;
        down_.clear();
        held_.clear();
        flags_ = 0;
        TapEvent notice;
        notice.type = TapEvent::lost;
        auto callback = callback_;  // the notice may end this tap
        callback(notice);
    }

    // Caps Lock, Num Lock and their kin toggle a state; they are no key of a hotkey and must not break one
    // that is held (Caps Lock tapped during push-to-talk is not another key joining it).
    bool isLockKey(unsigned xKeycode) {
        switch (layout_.baseKeysym(xKeycode)) {
            case XK_Caps_Lock:
            case XK_Shift_Lock:
            case XK_Num_Lock:
            case XK_Scroll_Lock:
                return true;
            case NoSymbol:
                return X11KeyCodes::positional(xKeycode) == capsLockPositional;
            default:
                return false;
        }
    }

    void handle(unsigned xKeycode, bool down, int device, Time serverTime) {
        // Releases arrive for keys that are not down (xdotool releases modifiers twice); a press of a key
        // that is down is the keyboard's auto-repeat.
        bool wasDown = down_.count(xKeycode) > 0;
        if (down) {
            down_.insert(xKeycode);
            held_.pressed(device, xKeycode);
        } else {
            down_.erase(xKeycode);
            held_.released(device, xKeycode);
        }
        if (!enabled_ || isLockKey(xKeycode)) {
            return;
        }
        TapEvent event;
        event.timestamp = fromServerTime(serverTime);
        event.userData = posted_.claim(xKeycode, down).value_or(0);
        event.keycode = layout_.baseKeysym(xKeycode) == functionKeysym ? X11KeyCodes::function
                                                                       : X11KeyCodes::positional(xKeycode);
        if (auto bit = X11KeyCodes::modifierBit(event.keycode); bit != 0) {
            if (down) {
                flags_ |= bit;
            } else {
                flags_ &= ~bit;
            }
            if (down && wasDown) {
                return;  // a repeating modifier changes no flag
            }
            event.type = TapEvent::flagsChanged;
        } else {
            event.type = down ? TapEvent::keyDown : TapEvent::keyUp;
            event.isRepeat = down && wasDown;
        }
        event.flags = flags_;
        callback_(event);
    }

    MainLoop& loop_;
    PostedKeys& posted_;
    HeldKeys& held_;
    XkbKeyLayout& layout_;
    EventTaps::Callback callback_;
    std::unique_ptr<X11Connection> connection_;
    std::uint64_t errorsBefore_ = 0;
    MainLoop::WatchId watch_ = 0;
    bool enabled_ = false;
    bool lostReported_ = false;
    std::set<unsigned> down_;
    std::uint64_t flags_ = 0;
};

}  // namespace

std::unique_ptr<EventTapPort> XInputEventTaps::create(Callback callback) {
    auto connection = connector_.take();
    if (!connection) {
        return nullptr;
    }
    auto port = std::make_unique<XInputEventTapPort>(loop_, posted_, held_, layout_, std::move(connection),
                                                     std::move(callback));
    if (!port->open()) {
        return nullptr;
    }
    return port;
}

}  // namespace tolva::platform::linuxdesktop
