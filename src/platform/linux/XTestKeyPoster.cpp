/*
 * Posts keys through XTest, splitting the work between the calling thread and a serial queue.
 * `post` picks the connection, translates the key code, decides which held modifiers must go up
 * and records the key; the queued task then makes the X requests through `Link::send`. The link is
 * shared between the poster and its queued tasks, so replacing a lost connection does not pull it
 * from under a task that still uses it.
 */
#include "platform/linux/XTestKeyPoster.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <map>
#include <optional>

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11KeyCodes.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

bool isReleasedModifier(XkbKeyLayout::Keysym keysym) {
    switch (keysym) {
        case XK_Shift_L:
        case XK_Shift_R:
        case XK_Control_L:
        case XK_Control_R:
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
        case XK_ISO_Level3_Shift:
        case XK_Mode_switch:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Device handles and the XTest keyboard's id belong to one connection, so they are kept here and
// go away with it instead of being carried over to the next.
class XTestKeyPoster::Link {
  public:
    explicit Link(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}
    ~Link() {
        for (auto& [id, device] : devices_) {
            XFree(device);  // the server forgets the opened devices with the connection
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool alive() const { return connection_->alive(); }

    // On the queue: releases `releases` on their devices, then sends the key.
    void send(const std::vector<HeldKeys::Key>& releases, unsigned xKeycode, bool down) {
        Display* display = connection_->display();
        if (display == nullptr) {
            return;
        }
        // The connection only sends; what the server sends every client (keymap changes) is dropped here
        // so that it does not pile up.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        for (const auto& key : releases) {
            // An id of -1 matches no real device, so without a known XTest keyboard each release
            // goes through `opened`. A device that cannot be opened is skipped and the key is
            // still sent.
            if (key.device == xtestKeyboard(display)) {
                XTestFakeKeyEvent(display, key.xKeycode, False, CurrentTime);
            } else if (XDevice* device = opened(display, key.device)) {
                XTestFakeDeviceKeyEvent(display, device, key.xKeycode, False, nullptr, 0, CurrentTime);
            }
        }
        // The server handles one connection's requests in order, so the releases take effect
        // before this key. The last argument is a delay, and CurrentTime is 0: no delay.
        XTestFakeKeyEvent(display, xKeycode, down ? True : False, CurrentTime);
        XFlush(display);
    }

  private:
    // The slave that XTestFakeKeyEvent sends from; -1 when the server lists none.
    int xtestKeyboard(Display* display) {
        // The optional tells "not asked yet" from "asked, none found", so the device list is
        // fetched at most once per link even when the result is -1.
        if (!xtestKeyboard_) {
            xtestKeyboard_ = -1;
            int count = 0;
            if (XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count)) {
                for (int i = 0; i < count; ++i) {
                    if (devices[i].use == XISlaveKeyboard &&
                        std::strcmp(devices[i].name, "Virtual core XTEST keyboard") == 0) {
                        xtestKeyboard_ = devices[i].deviceid;
                    }
                }
                XIFreeDeviceInfo(devices);
            }
        }
        return *xtestKeyboard_;
    }

    // A device that cannot be opened (unplugged since) is tried again next time: its id may come back.
    XDevice* opened(Display* display, int id) {
        auto found = devices_.find(id);
        if (found != devices_.end()) {
            return found->second;
        }
        XDevice* device = XOpenDevice(display, static_cast<XID>(id));
        if (device != nullptr) {
            devices_.emplace(id, device);
        }
        return device;
    }

    std::unique_ptr<X11Connection> connection_;
    std::optional<int> xtestKeyboard_;
    std::map<int, XDevice*> devices_;
};

// Connects on first use and again after a loss. When the connector has no connection to give,
// `link_` becomes null and the next call tries again.
std::shared_ptr<XTestKeyPoster::Link> XTestKeyPoster::link() {
    if (!link_ || !link_->alive()) {
        auto connection = connector_.take();
        link_ = connection ? std::make_shared<Link>(std::move(connection)) : nullptr;
    }
    return link_;
}

bool XTestKeyPoster::canPost() {
    return link() != nullptr;
}

std::vector<HeldKeys::Key> XTestKeyPoster::heldModifiers(unsigned chordKey) {
    std::vector<HeldKeys::Key> modifiers;
    for (const auto& key : held_.held()) {
        // The chord's own key is left out by keycode, not by keysym: with left Control as the
        // chord key, a held right Control is still released.
        if (key.xKeycode != chordKey && isReleasedModifier(layout_.baseKeysym(key.xKeycode))) {
            modifiers.push_back(key);
        }
    }
    return modifiers;
}

// True means the key was handed to the queue; the sending itself reports nothing back. False means
// nothing was recorded or queued.
bool XTestKeyPoster::post(Stream, std::int64_t keycode, bool down, std::uint64_t, std::int64_t marker) {
    auto current = link();
    auto xKeycode = X11KeyCodes::xKeycode(keycode);
    if (!current || !xKeycode) {
        return false;
    }
    std::vector<HeldKeys::Key> releases;
    // Only the press that begins the chord releases anything: key code 59 going down with Shift
    // held sends Shift up, then Control down. The V that follows and both key-ups carry an empty
    // list.
    if (down && keycode == pasteModifier().keycode) {
        releases = heldModifiers(*xKeycode);
    }
    // Recorded first: the tap may read the event before the queue has sent it.
    posted_.posted(*xKeycode, down, marker);
    // Everything is captured by value, so the task reads neither `held_` nor `layout_` and sends
    // the releases as decided at posting time.
    queue_.post([current, releases = std::move(releases), key = *xKeycode, down] {
        current->send(releases, key, down);
    });
    return true;
}

}  // namespace tolva::platform::linuxdesktop
