#pragma once

#include <memory>

#include "platform/linux/X11Connection.hpp"

namespace tolva::platform::linuxdesktop {

// The input-monitoring permission on a Linux desktop: XInput2 raw key events can be selected on the
// display's root window, which is what the keyboard tap listens to. Checked once per display connection.
class XInputAccess {
  public:
    bool rawKeysSelectable();

  private:
    std::unique_ptr<X11Connection> x11_;
    bool rawKeysSelectable_ = false;
};

}  // namespace tolva::platform::linuxdesktop
