#pragma once

#include <memory>
#include <vector>

#include "platform/KeyPoster.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/linux/HeldKeys.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/XkbKeyLayout.hpp"

namespace tolva::platform::linuxdesktop {

// Synthetic keys through XTest on the helper's own X connection, a spare of the connector taken when the
// first key is posted or the connection was lost. Both event streams map to XTest (the second post is the
// retry). The paste modifier is Control. `post` and `canPost` are called on one thread (the main loop) and
// never wait on the server: a post only hands its requests to the poster's own queue ("tolva.helper.keys"),
// which sends them in posting order and makes there the round trips they need (the device list, opening a
// device).
//
// XTest events combine with the modifiers the user still holds (the server's modifier state is shared), so
// Control+V posted while Shift or Alt is still down would arrive as another chord. Before the paste
// modifier's key-down, every other modifier key that `held` records as down (Shift, Control but the chord's
// own key, Alt, Meta, Super, Hyper, ISO_Level3_Shift, Mode_switch; never a lock key) is released on the
// device that holds it: with XTestFakeKeyEvent on the XTest keyboard, with XTestFakeDeviceKeyEvent on any
// other slave. These releases are not marked as the helper's own, so the keyboard monitor follows the
// server and stops counting those keys as held. They are not pressed again after the chord: a re-press after
// the user let go would leave the modifier stuck down.
class XTestKeyPoster final : public KeyPoster {
  public:
    XTestKeyPoster(PostedKeys& posted, HeldKeys& held, X11Connector& connector, XkbKeyLayout& layout)
        : posted_(posted), held_(held), connector_(connector), layout_(layout) {}

    PasteModifier pasteModifier() const override { return {59, 0x40001}; }
    // Whether the helper has a connection to the display (every connection offers XTest); false before
    // the first connection is made.
    bool canPost() override;
    bool post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
              std::int64_t marker) override;

  private:
    class Link;  // a connection and what is known of its devices; used on the queue only

    std::shared_ptr<Link> link();
    // The modifier keys held now that the chord must release, all but `chordKey`.
    std::vector<HeldKeys::Key> heldModifiers(unsigned chordKey);

    PostedKeys& posted_;
    HeldKeys& held_;
    X11Connector& connector_;
    XkbKeyLayout& layout_;
    std::shared_ptr<Link> link_;
    // Last: destroyed first, so no task outlives the members; a queued task holds its link.
    SerialQueue queue_{"tolva.helper.keys"};
};

}  // namespace tolva::platform::linuxdesktop
