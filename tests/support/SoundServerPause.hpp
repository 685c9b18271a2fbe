#pragma once

#include <sys/types.h>

#include <optional>

#include "support/DesktopService.hpp"

namespace tolva::integration {

// Stops the headless desktop's sound server and lets it go on, as often as a test likes; it always goes
// on when this object goes, so that a failing test does not leave the server stopped.
class SoundServerPause {
  public:
    SoundServerPause() : pid_(findDesktopService(DesktopService::soundServer).value_or(0)) {}

    // 0 when the server was not found.
    pid_t pid() const { return pid_; }
    bool stop() {
        if (pid_ > 0 && !stopped_) {
            stopped_.emplace(pid_);
        }
        return stopped_.has_value();
    }
    void resume() { stopped_.reset(); }

  private:
    pid_t pid_;
    std::optional<StoppedProcess> stopped_;
};

}  // namespace tolva::integration
