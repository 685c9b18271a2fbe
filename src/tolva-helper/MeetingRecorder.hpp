#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/ipc/MeetingFile.hpp"
#include "helper/ipc/MeetingStopReason.hpp"
#include "helper/ipc/MeetingSystemAudio.hpp"
#include "platform/AudioFileEncoder.hpp"
#include "platform/AudioHardware.hpp"
#include "platform/AudioProcessTap.hpp"
#include "platform/PermissionServices.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/Timer.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/IOProcCapture.hpp"
#include "tolva-helper/MeetingAudio.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PropertyListener.hpp"
#include "tolva-helper/SystemTap.hpp"

namespace tolva::app {

// Records one meeting at a time: the microphone into "mic.aac" and what the computer plays (without this
// application's own processes) into "system.aac", in a directory the host names, on one timeline that
// starts when recording starts. Every 200 ms a tick drains both channels into their files and reports
// both levels; while live, 250 ms chunks of both channels go to the host as well. Device changes are
// ridden out without the host: a microphone that goes away or changes its rate is restarted (on the
// default input when the requested one is gone), 500 ms apart and at most ten failures in a row, and the
// system tap is rebuilt when the default output changes or a new own process plays sound.
//
// Every public operation only enqueues its work on `queue` ("tolva.helper.meeting") and returns, except
// `shutdown`, which waits for it. All recorder state, the tick, the listeners and the retries live on that
// queue; the captures' I/O threads touch only the channels' inboxes. Timers, listeners and retries hold
// the recorder and the session weakly and do nothing once the session is no longer the current one.
class MeetingRecorder : public std::enable_shared_from_this<MeetingRecorder> {
  public:
    struct Services {
        platform::AudioHardware& hardware;
        platform::AudioProcessTap& taps;
        platform::AudioFileEncoder& encoder;
        platform::PermissionServices& permissions;
        AudioDevices& devices;
        AudioProcesses& processes;
        // The recorder's serial queue, and a way to run a task there and wait for it (never called from
        // the queue itself).
        platform::TaskRunner& queue;
        std::function<void(platform::Task)> runAndWait;
        // Set where this system cannot record what it plays at all: every meeting then reports system
        // audio unsupported with this message. Absent where system audio can be recorded.
        std::optional<std::string> systemAudioUnsupported;
    };

    static constexpr auto tickInterval = std::chrono::milliseconds(200);
    static constexpr auto retryDelay = std::chrono::milliseconds(500);
    static constexpr int retryLimit = 10;

    static std::shared_ptr<MeetingRecorder> create(Output& out, Services services);

    void start(std::string requestId, std::string meetingId, std::string dir,
               std::optional<std::string> deviceId, bool live);
    void setLive(bool enabled);
    void stop(std::string requestId);
    // Finishes a running meeting with reason shutdown; returns once its final events are handed to `out`.
    void shutdown();

  private:
    struct Session;
    struct Stopped {
        std::string meetingId;
        std::int64_t durationMs = 0;
        std::vector<helper::ipc::MeetingFile> files;
    };
    // An error raised inside the recorder, answered with its own code.
    struct Failure {
        std::string code;
        std::string message;
    };
    struct SystemStart {
        helper::ipc::MeetingSystemAudio status = helper::ipc::MeetingSystemAudio::ok;
        std::optional<std::string> message;
    };

    MeetingRecorder(Output& out, Services services);

    void startOnQueue(const std::string& requestId, const std::string& meetingId, const std::string& dir,
                      const std::optional<std::string>& deviceId, bool live);
    void stopOnQueue(const std::string& requestId);
    std::optional<Failure> startMic(Session& session);
    void stopMic(Session& session);
    SystemStart startSystem(Session& session);
    void teardown(Session& session);
    void tick(Session& session);
    void finish(helper::ipc::MeetingStopReason reason, std::optional<std::string> requestId);
    double timelineNow(const Session& session);

    // Recovery.
    void restartMic(Session& session);
    void rebuildSystem(Session& session, const std::string& why);
    void defaultInputChanged(Session& session);
    void ownProcessesChanged(Session& session);
    std::unique_ptr<PropertyListener> deviceListener(Session& session, platform::AudioObjectID device,
                                                     std::uint32_t selector,
                                                     std::function<void(MeetingRecorder&, Session&)> action);
    std::unique_ptr<PropertyListener> systemListener(std::uint32_t selector, Session& session,
                                                     std::function<void(MeetingRecorder&, Session&)> action);
    // A task that runs `action` only while the recorder lives and `session` is its current session.
    platform::Task forSession(Session& session, std::function<void(MeetingRecorder&, Session&)> action);

    Output& out_;
    Services services_;
    std::shared_ptr<Session> session_;
    std::optional<Stopped> lastStopped_;
};

}  // namespace tolva::app
