#pragma once

#include <functional>
#include <vector>

#include "platform/PermissionServices.hpp"

namespace tolva::fakes {

// Permission answers set by the test; requests are recorded, and a microphone request's handler waits
// until the test answers it.
class FakePermissionServices final : public platform::PermissionServices {
  public:
    MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
    bool trusted = false;
    ListenEventAccess listen = ListenEventAccess::unknown;

    std::vector<std::function<void(bool)>> microphoneHandlers;
    int accessibilityPrompts = 0;
    int listenRequests = 0;

    MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> handler) override {
        microphoneHandlers.push_back(std::move(handler));
    }
    bool accessibilityTrusted() override { return trusted; }
    void promptAccessibilityTrust(std::function<void()> answered) override {
        ++accessibilityPrompts;
        answered();
    }
    ListenEventAccess listenEventAccess() override { return listen; }
    void requestListenEventAccess() override { ++listenRequests; }
};

}  // namespace tolva::fakes
