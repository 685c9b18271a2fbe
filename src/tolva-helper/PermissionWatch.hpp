#pragma once

#include <memory>
#include <optional>
#include <string>

#include "helper/ipc/PermissionKind.hpp"
#include "helper/ipc/Permissions.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/Timer.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PermissionsProbe.hpp"

namespace tolva::app {

// The three permissions as the host sees them: reported at start and on every change (polled once a
// second), answered on request, and asked for. Because the keyboard tap can only listen with input
// monitoring or accessibility, the watch also keeps the tap installed: it rebuilds the tap when the
// permissions allow it again, and reports once ("hotkeysUnavailable") when a tap cannot listen, until a
// start succeeds with permissions that allow it. Main thread only.
class PermissionWatch : public std::enable_shared_from_this<PermissionWatch> {
  public:
    static std::shared_ptr<PermissionWatch> create(Output& out, PermissionsProbe& probe,
                                                   HotkeyMonitor& hotkeys, platform::TaskRunner& main);

    // Sends the current permissions, installs the tap and starts the poll.
    void start();
    // Answers `getPermissions`.
    void answer(const std::string& requestId);
    // Asks for `kind`; answers with the permissions once the system has answered.
    void request(helper::ipc::PermissionKind kind, const std::string& requestId);

  private:
    PermissionWatch(Output& out, PermissionsProbe& probe, HotkeyMonitor& hotkeys, platform::TaskRunner& main)
        : out_(out), probe_(probe), hotkeys_(hotkeys), main_(main) {}

    void poll();
    void startTap();
    void applyTapRule(bool started, const helper::ipc::Permissions& before);

    Output& out_;
    PermissionsProbe& probe_;
    HotkeyMonitor& hotkeys_;
    platform::TaskRunner& main_;
    std::optional<helper::ipc::Permissions> lastPermissions_;  // last sent by `start` or the poll
    bool reportedTapFailure_ = false;
    platform::Timer pollTimer_;
};

}  // namespace tolva::app
