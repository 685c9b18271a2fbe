#pragma once

#include <cstdint>
#include <memory>

#include "platform/PermissionServices.hpp"
#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/X11Connection.hpp"

namespace tolva::platform::linux {

// What the three permissions mean on a Linux desktop:
// - microphone: the sound server accepts a recording client (checked once per connection), else denied;
// - accessibility: the accessibility bus is reachable and enabled; asking enables it;
// - input monitoring: XInput2 raw key events can be selected on the display, which is what the keyboard
//   tap listens to; asking changes nothing.
class LinuxPermissionServices final : public PermissionServices {
  public:
    explicit LinuxPermissionServices(PulseContext& pulse) : pulse_(pulse) {}

    MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> handler) override;
    bool accessibilityTrusted() override;
    void promptAccessibilityTrust() override;
    ListenEventAccess listenEventAccess() override;
    void requestListenEventAccess() override;

  private:
    bool serverAcceptsRecording();
    bool canSelectRawKeys();

    PulseContext& pulse_;
    std::uint64_t probedGeneration_ = 0;
    bool recordingAccepted_ = false;
    AccessibilityBus accessibility_;
    std::unique_ptr<X11Connection> x11_;
    bool rawKeysSelectable_ = false;
};

}  // namespace tolva::platform::linux
