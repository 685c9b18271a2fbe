#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "helper/Result.hpp"
#include "platform/AudioHardware.hpp"
#include "platform/AudioProcessTap.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/CoreAudioError.hpp"
#include "tolva-helper/IOProcCapture.hpp"
#include "tolva-helper/MeetingInbox.hpp"
#include "tolva-helper/SystemTapError.hpp"

namespace tolva::app {

// What the computer plays, without this application's own processes, as mono chunks in the system
// channel's inbox: a private stereo tap excluding the own processes, a private aggregate device that
// carries only the tap, and an IOProcCapture on that device.
//
// Running from successful creation until `destroy` (also on destruction; safe twice); a failed creation
// leaves nothing behind. The excluded list is taken once, at creation: the owner rebuilds the tap when new
// own processes appear. Created, destroyed and queried on one queue (the recorder's), never the main
// thread.
class SystemTap {
  public:
    // What the tap needs of the platform; all must outlive the tap.
    struct Services {
        platform::AudioHardware& hardware;
        platform::AudioProcessTap& taps;
        AudioProcesses& processes;
    };

    static helper::Result<std::unique_ptr<SystemTap>, SystemTapError> create(Services services,
                                                                             std::int64_t generation,
                                                                             MeetingInbox& inbox);

    ~SystemTap();
    SystemTap(const SystemTap&) = delete;
    SystemTap& operator=(const SystemTap&) = delete;

    void destroy();

    // The process objects of this application's own processes, in ascending order of their pids.
    static std::vector<platform::AudioObjectID> tolvaProcessObjects(platform::AudioHardware& hardware,
                                                                    AudioProcesses& processes);
    std::vector<platform::AudioObjectID> tolvaProcessObjects() const {
        return tolvaProcessObjects(services_.hardware, services_.processes);
    }

    const std::vector<platform::AudioObjectID>& excluded() const { return excluded_; }

    // The classification of a creation error.
    static SystemTapError classify(const CoreAudioError& error);

  private:
    explicit SystemTap(Services services) : services_(services) {}
    helper::Result<std::monostate, CoreAudioError> build(std::int64_t generation, MeetingInbox& inbox);

    Services services_;
    platform::AudioObjectID tapID_ = 0;
    platform::AudioObjectID aggregateID_ = 0;
    std::unique_ptr<IOProcCapture> io_;
    platform::AudioProcessTap::TapDescription tapDescription_;
    std::vector<platform::AudioObjectID> excluded_;
};

}  // namespace tolva::app
