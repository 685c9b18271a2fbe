#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"

namespace tolva::platform {

// A tap of what the system plays and the private aggregate device that carries it, so that the tap can
// be captured with the hardware's device I/O (AudioHardware::createIOProc on the aggregate device, whose
// nominalSampleRate it also answers). Statuses as in AudioHardware: audio::illegalOperation and
// audio::permissionsError mean the system refused to let this process record what it plays.
//
// Threads: any thread but the main one (creation may wait for the system).
class AudioProcessTap {
  public:
    // A stereo mix of every process's output except `excluded` (process object IDs).
    struct TapDescription {
        std::vector<AudioObjectID> excluded;
        std::string uuid;  // the standard 36-character text
        std::string name;
        bool isPrivate = true;  // visible to this process only
        bool muted = false;     // whether what is tapped is silenced for everybody else
    };
    struct AggregateDescription {
        std::string name;
        std::string uid;
        bool isPrivate = true;
        bool isStacked = false;
        bool tapAutoStart = true;
        std::string tapUID;  // the TapDescription's uuid
        bool driftCompensation = true;
    };
    struct Format {
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
    };

    virtual ~AudioProcessTap() = default;

    virtual AudioStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) = 0;
    virtual AudioStatus tapFormat(AudioObjectID tap, Format& format) = 0;
    virtual AudioStatus createAggregateDevice(const AggregateDescription& description,
                                              AudioObjectID& device) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectID device) = 0;
    virtual AudioStatus destroyProcessTap(AudioObjectID tap) = 0;
};

}  // namespace tolva::platform
