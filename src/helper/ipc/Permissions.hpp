#pragma once

#include "helper/ipc/Field.hpp"
#include "helper/ipc/PermissionState.hpp"

namespace tolva::helper::ipc {

// The three permission states, probed together. Not written on its own: the `permissions` event carries
// its members directly.
struct Permissions {
    PermissionState microphone = PermissionState::notDetermined;
    PermissionState accessibility = PermissionState::denied;
    PermissionState inputMonitoring = PermissionState::notDetermined;

    bool operator==(const Permissions&) const = default;
};

}  // namespace tolva::helper::ipc
