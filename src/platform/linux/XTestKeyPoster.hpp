#pragma once

#include <memory>

#include "platform/KeyPoster.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11Connector.hpp"

namespace tolva::platform::linuxdesktop {

// Synthetic keys through XTest on the helper's own X connection, a spare of the connector taken when the
// first key is posted or the connection was lost; posting never waits on the server. Both event streams map
// to XTest (the second post is the retry). XTest events combine with the modifiers the user still holds, so
// nothing is released that the poster did not press. The paste modifier is Control.
class XTestKeyPoster final : public KeyPoster {
  public:
    XTestKeyPoster(PostedKeys& posted, X11Connector& connector) : posted_(posted), connector_(connector) {}

    PasteModifier pasteModifier() const override { return {59, 0x40001}; }
    bool post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
              std::int64_t marker) override;

  private:
    PostedKeys& posted_;
    X11Connector& connector_;
    std::unique_ptr<X11Connection> connection_;
};

}  // namespace tolva::platform::linuxdesktop
