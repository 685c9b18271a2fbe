/*
 * Translates the platform's permission answers into the states sent to the host, and passes
 * requests on to the system. Nothing is cached, so each `current` call asks the services again. A
 * request's completion carries no result; whoever needs the new state calls `current` afterwards.
 */
#include "tolva-helper/PermissionsProbe.hpp"

namespace tolva::app {

using helper::ipc::PermissionKind;
using helper::ipc::PermissionState;
using Services = platform::PermissionServices;

helper::ipc::Permissions PermissionsProbe::current() {
    helper::ipc::Permissions permissions;
    switch (services_.microphoneAuthorization()) {
        case Services::MicrophoneAuthorization::authorized:
            permissions.microphone = PermissionState::granted;
            break;
        case Services::MicrophoneAuthorization::denied:
        // Restricted is folded into denied, so the host cannot tell the two apart.
        case Services::MicrophoneAuthorization::restricted:
            permissions.microphone = PermissionState::denied;
            break;
        case Services::MicrophoneAuthorization::notDetermined:
            permissions.microphone = PermissionState::notDetermined;
            break;
    }
    // An application that was never asked reads as denied: there is no undetermined accessibility state.
    permissions.accessibility =
        services_.accessibilityTrusted() ? PermissionState::granted : PermissionState::denied;
    switch (services_.listenEventAccess()) {
        case Services::ListenEventAccess::granted:
            permissions.inputMonitoring = PermissionState::granted;
            break;
        case Services::ListenEventAccess::denied:
            permissions.inputMonitoring = PermissionState::denied;
            break;
        default:
            permissions.inputMonitoring = PermissionState::notDetermined;
            break;
    }
    return permissions;
}

// The completion is posted to the main runner, not called inline. The handlers capture the runner
// rather than `this`, so they do not need the probe to be alive, only the runner.
void PermissionsProbe::request(PermissionKind kind, std::function<void()> completion) {
    switch (kind) {
        case PermissionKind::microphone:
            // The handler may arrive on any thread; the granted flag is not needed.
            services_.requestMicrophoneAccess(
                [&main = main_, completion = std::move(completion)](bool) { main.post(completion); });
            // Returning matters: the handler already owns the completion, and going on to the last
            // line would post the moved-from one as well.
            return;
        case PermissionKind::accessibility:
            services_.promptAccessibilityTrust(
                [&main = main_, completion = std::move(completion)] { main.post(completion); });
            return;
        case PermissionKind::inputMonitoring:
            // This call takes no handler, so the completion is posted as soon as it returns,
            // without waiting for a reported answer.
            services_.requestListenEventAccess();
            break;
    }
    main_.post(std::move(completion));
}

}  // namespace tolva::app
