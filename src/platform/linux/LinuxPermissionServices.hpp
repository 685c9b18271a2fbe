#pragma once

#include "platform/PermissionServices.hpp"
#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseMicrophoneAccess.hpp"
#include "platform/linux/XInputAccess.hpp"

namespace tolva::platform::linuxdesktop {

// What the three permissions mean on a Linux desktop:
// - microphone: the sound server accepts a recording client, else denied;
// - accessibility: the accessibility bus is reachable and enabled; asking enables it;
// - input monitoring: XInput2 raw key events can be selected on the display, which is what the keyboard
//   tap listens to; asking changes nothing.
class LinuxPermissionServices final : public PermissionServices {
  public:
    explicit LinuxPermissionServices(PulseContext& pulse) : microphone_(pulse) {}

    MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> handler) override;
    bool accessibilityTrusted() override;
    void promptAccessibilityTrust(std::function<void()> answered) override;
    ListenEventAccess listenEventAccess() override;
    void requestListenEventAccess() override;

    // For start-up (waitForFirstAnswer).
    PulseMicrophoneAccess& microphone() { return microphone_; }

  private:
    PulseMicrophoneAccess microphone_;
    AccessibilityBus accessibility_;
    XInputAccess input_;
};

}  // namespace tolva::platform::linuxdesktop
