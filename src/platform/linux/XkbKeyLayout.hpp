#pragma once

#include <memory>

#include "platform/KeyPoster.hpp"
#include "platform/linux/X11Connection.hpp"

namespace tolva::platform::linuxdesktop {

// The characters of a key on the display's current XKB layout and group, at the base level.
class XkbKeyLayout final : public KeyLayout {
  public:
    std::optional<std::u16string> characters(std::uint16_t keycode) override;

  private:
    std::unique_ptr<X11Connection> connection_;
};

}  // namespace tolva::platform::linuxdesktop
