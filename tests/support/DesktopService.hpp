#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace tolva::integration {

// A service of the headless desktop of scripts/desktop-session that this process runs in.
enum class DesktopService { soundServer, xServer, sessionBus, accessibilityBus };

std::string_view nameOf(DesktopService service);

// The process of the service on this process's own desktop (recognised by the XDG_RUNTIME_DIR that the
// session gives everything it starts), or none outside a session.
std::optional<pid_t> findDesktopService(DesktopService service);

// Holds a process stopped with SIGSTOP while it lives and continues it with SIGCONT when it goes, also
// when a test fails or a benchmark throws.
class StoppedProcess {
  public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

}  // namespace tolva::integration
