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
    accessibility_.enable();
    answered();
}

PermissionServices::ListenEventAccess LinuxPermissionServices::listenEventAccess() {
    return input_.rawKeysSelectable() ? ListenEventAccess::granted : ListenEventAccess::denied;
}

void LinuxPermissionServices::requestListenEventAccess() {}

}  // namespace tolva::platform::linuxdesktop
