#pragma once

#include <functional>

#include "helper/ipc/PermissionKind.hpp"
#include "helper/ipc/Permissions.hpp"
#include "platform/PermissionServices.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::app {

// What the microphone, accessibility and input-monitoring permissions are now, and asking for one.
// Holds no state of its own.
class PermissionsProbe {
  public:
    PermissionsProbe(platform::PermissionServices& services, platform::TaskRunner& main)
        : services_(services), main_(main) {}

    helper::ipc::Permissions current();
    platform::PermissionServices& services() { return services_; }

    // Asks the system and returns at once. `completion` runs once, later, as its own task on the main
    // thread, never inside this call. It learns nothing from the request: read `current` again.
    void request(helper::ipc::PermissionKind kind, std::function<void()> completion);

  private:
    platform::PermissionServices& services_;
    platform::TaskRunner& main_;
};

}  // namespace tolva::app
