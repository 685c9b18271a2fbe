#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/linux/X11Connector.hpp"

namespace tolva::platform::linuxdesktop {

// The input-monitoring permission on a Linux desktop: XInput2 raw key events can be selected on the
// display's root window, which is what the keyboard tap listens to. Checked on the connector's thread once
// per connection; reading it never waits. A lost display reads as not selectable at least once, even when
// a new one is already connected, so that a reader polling now and then sees the loss.
class XInputAccess final : private X11Connector::Client {
  public:
    explicit XInputAccess(X11Connector& connector);
    ~XInputAccess() override;
    XInputAccess(const XInputAccess&) = delete;
    XInputAccess& operator=(const XInputAccess&) = delete;

    bool rawKeysSelectable();
    // Whether a display is connected now.
    bool displayConnected();
    // Returns once the first check has an answer (connected and checked, or no display), or at `deadline`.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline);

  private:
    void connected(X11Connection& connection) override;
    void event(X11Connection&, XEvent&) override {}
    void disconnected() override;

    X11Connector& connector_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool hasAnswer_ = false;
    bool selectable_ = false;
    bool lossUnread_ = false;
    bool displayConnected_ = false;
};

}  // namespace tolva::platform::linuxdesktop
