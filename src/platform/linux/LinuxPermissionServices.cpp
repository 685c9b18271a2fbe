/*
 * Answers permission questions by passing them to the objects that track the sound server, the
 * accessibility bus and the X display, and turns their connection state into lines for the user.
 * The answers are asked for anew at every call, with nothing cached here.
 */
#include "platform/linux/LinuxPermissionServices.hpp"

#include <cstdlib>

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
    // The waits run one after another against one absolute deadline, so time spent on the
    // microphone is taken from the other two instead of being added to it.
    microphone_.waitForFirstAnswer(deadline);
    accessibility_.waitForFirstAnswer(deadline);
    input_.waitForFirstAnswer(deadline);
}

std::vector<std::string> LinuxPermissionServices::missingServices() {
    std::vector<std::string> missing;
    if (!input_.displayConnected()) {
        // An unset variable gives null, from which no std::string may be built, hence the two
        // wordings. With DISPLAY=:0 the line begins "no X display at DISPLAY=:0".
        const char* display = std::getenv("DISPLAY");
        missing.push_back(
            std::string("no X display") +
            (display != nullptr ? " at DISPLAY=" + std::string(display) : " (DISPLAY is not set)") +
            ": hotkeys and paste need an X11 session (on Wayland, XWayland with DISPLAY set); they start "
            "when the display answers");
    }
    if (!microphone_.serverConnected()) {
        missing.push_back(
            "no sound server: dictation needs PulseAudio or PipeWire's pulse server (pipewire-pulse) in this "
            "session; the helper connects when one starts");
    }
    // Tests for an address, not for whether accessibility is switched on, which
    // accessibilityTrusted() asks; a bus that is present but disabled adds no line.
    if (accessibility_.address().empty()) {
        missing.push_back(
            "no accessibility bus: the session needs at-spi2-core (at-spi-bus-launcher on the session bus, "
            "DBUS_SESSION_BUS_ADDRESS set); accessibility is reported denied until it answers");
    }
    return missing;
}

PermissionServices::ListenEventAccess LinuxPermissionServices::listenEventAccess() {
    return input_.rawKeysSelectable() ? ListenEventAccess::granted : ListenEventAccess::denied;
}

void LinuxPermissionServices::requestListenEventAccess() {}

}  // namespace tolva::platform::linuxdesktop
