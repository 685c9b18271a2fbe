#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "helper/ipc/MicUser.hpp"
#include "helper/micusers/ChangeDebouncer.hpp"
#include "platform/AudioHardware.hpp"
#include "platform/Clock.hpp"
#include "platform/SystemInfo.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/Workspace.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PropertyListener.hpp"

namespace tolva::app {

// Tells the host which applications use a microphone: once at `start`, then whenever the list changes.
// It listens to the audio process list and to each audio process's input state and devices; a burst of
// notifications is reported 0.3 s after its last one and never later than 1.5 s after its first, from a
// fresh snapshot of the processes that run input, resolved into applications (`MicUsers`). A `micUsers`
// event goes out only when the list differs from the one sent last.
//
// All state lives on the queue "tolva.helper.micusers": `start` waits there, listeners deliver there and
// the delayed report runs there, its delay on `clock` (the queue's clock). Listeners and the delayed
// report hold the monitor weakly. Nothing fails: unreadable properties skip a process, a refused
// listener leaves that process unwatched.
class MicUsersMonitor : public std::enable_shared_from_this<MicUsersMonitor> {
  public:
    static constexpr double quietSeconds = 0.3;
    static constexpr double maxWaitSeconds = 1.5;

    struct Services {
        platform::AudioHardware& hardware;
        platform::SystemInfo& system;
        platform::Workspace& workspace;
        // The monitor's queue, the clock its delays run on, and a way to run a task there and wait for it
        // (never called from the queue itself).
        platform::TaskRunner& queue;
        platform::Clock& clock;
        std::function<void(platform::Task)> sync;
    };

    static std::shared_ptr<MicUsersMonitor> create(Output& out, Services services);
    MicUsersMonitor(const MicUsersMonitor&) = delete;
    MicUsersMonitor& operator=(const MicUsersMonitor&) = delete;

    // Begins watching and sends the first list, before it returns. Called once.
    void start();

    // The applications using a microphone now, sorted; no state, any thread.
    std::vector<helper::ipc::MicUser> current();

  private:
    MicUsersMonitor(Output& out, Services services);

    void syncInputListeners();
    void changed();
    void report();
    static std::optional<helper::ipc::MicUser> micUser(const platform::RunningApplication& app);

    Output& out_;
    Services services_;
    AudioProcesses processes_;
    // Only on the queue:
    std::unique_ptr<PropertyListener> listListener_;
    std::map<platform::AudioObjectID, std::vector<std::unique_ptr<PropertyListener>>> processListeners_;
    helper::micusers::ChangeDebouncer debouncer_{quietSeconds, maxWaitSeconds};
    std::optional<platform::TimerId> pending_;
    std::optional<std::vector<helper::ipc::MicUser>> lastSent_;
};

}  // namespace tolva::app
