#pragma once

#include <chrono>
#include <functional>

namespace tolva::platform {

// The system's privacy permissions, answered the way the system answers them; mapping the answers to
// the protocol's states is the caller's business.
class PermissionServices {
  public:
    enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
    // Listen-event (input monitoring) access; values other than these may come back and mean "unknown".
    enum class ListenEventAccess : int { granted = 0, denied = 1, unknown = 2 };

    virtual ~PermissionServices() = default;

    virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // `handler` runs once, on a thread of the service's choosing, possibly before this returns.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> handler) = 0;

    virtual bool accessibilityTrusted() = 0;
    // Asks for accessibility access and returns at once; `answered` runs once, on a thread of the
    // service's choosing (possibly before this returns), when the request has taken effect or failed.
    // Where the user is prompted, that is before the user answers.
    virtual void promptAccessibilityTrust(std::function<void()> answered) = 0;

    virtual ListenEventAccess listenEventAccess() = 0;
    virtual void requestListenEventAccess() = 0;

    // Services that learn their answers in the background: returns once each has answered for the first
    // time, or at `deadline`. Used once, at start-up, so that the first report is right when the system
    // answers promptly; the reads above never wait.
    virtual void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace tolva::platform
