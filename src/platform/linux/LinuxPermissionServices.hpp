#pragma once

#include <chrono>
#include <string>
#include <vector>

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
//   tap listens to, as the connector's thread last found it; asking changes nothing.
class LinuxPermissionServices final : public PermissionServices {
  public:
    LinuxPermissionServices(PulseContext& pulse, XInputAccess& input) : microphone_(pulse), input_(input) {}

    MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> handler) override;
    bool accessibilityTrusted() override;
    void promptAccessibilityTrust(std::function<void()> answered) override;
    ListenEventAccess listenEventAccess() override;
    void requestListenEventAccess() override;

    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) override;

    // One line for each desktop service that is not there now, saying what it takes on Linux; empty when
    // all are there.
    std::vector<std::string> missingServices();

    // The accessibility bus as this object keeps it current; shared with the accessibility backend,
    // which connects to the address it gives.
    AccessibilityBus& accessibilityBus() { return accessibility_; }

  private:
    PulseMicrophoneAccess microphone_;
    AccessibilityBus accessibility_;
    XInputAccess& input_;
};

}  // namespace tolva::platform::linuxdesktop
