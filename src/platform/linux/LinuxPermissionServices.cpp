#include "platform/linux/LinuxPermissionServices.hpp"

namespace tolva::platform::linuxdesktop {

PermissionServices::MicrophoneAuthorization LinuxPermissionServices::microphoneAuthorization() {
    return microphone_.authorization();
}

void LinuxPermissionServices::requestMicrophoneAccess(std::function<void(bool granted)> handler) {
    microphone_.request(std::move(handler));
}

bool LinuxPermissionServices::accessibilityTrusted() {
    return accessibility_.enabled();
}

void LinuxPermissionServices::promptAccessibilityTrust(std::function<void()> answered) {
    accessibility_.enable(std::move(answered));
}

void LinuxPermissionServices::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    microphone_.waitForFirstAnswer(deadline);
    accessibility_.waitForFirstAnswer(deadline);
    input_.waitForFirstAnswer(deadline);
}

PermissionServices::ListenEventAccess LinuxPermissionServices::listenEventAccess() {
    return input_.rawKeysSelectable() ? ListenEventAccess::granted : ListenEventAccess::denied;
}

void LinuxPermissionServices::requestListenEventAccess() {}

}  // namespace tolva::platform::linuxdesktop
