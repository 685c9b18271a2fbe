#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseClient.hpp"
#include "platform/linux/PulseDevice.hpp"
#include "platform/linux/PulseProcess.hpp"
#include "platform/linux/PulseStream.hpp"

namespace tolva::platform::linuxdesktop {

// What the sound server had at one moment (its sources and sinks, its defaults, its clients and their
// streams, and the process objects made of them) and the properties the hardware model reads from it. A plain
// value: PulseAudioHardware refreshes it, reads only look.
struct PulseDevices {
    // One property's data as a read gives it.
    struct Value {
        AudioStatus status = audio::noError;
        std::vector<std::byte> data;  // numbers in native byte order, or a string's UTF-8 bytes
        std::uint32_t itemSize = 0;   // for arrays: the size of one item (a short read takes whole items)
        bool isString = false;
        bool hasString = false;  // a string property that holds no string has none
        bool operator==(const Value&) const = default;
    };

    bool connected = false;
    std::vector<PulseDevice> devices;  // sources, then sinks, each in the server's order
    std::string defaultSourceName;
    std::string defaultSinkName;
    std::vector<PulseClient> clients;
    std::vector<PulseStream> sinkInputs;
    std::vector<PulseStream> sourceOutputs;
    std::vector<PulseProcess> processes;  // in the order of their numbers

    const PulseDevice* find(AudioObjectID number) const;
    const PulseDevice* find(const std::string& name, bool isSink) const;
    // The default source, unless it is a monitor: a sink's monitor is the server's fallback when there
    // is no microphone, and is no microphone itself.
    const PulseDevice* defaultSource() const;
    const PulseDevice* defaultSink() const { return find(defaultSinkName, true); }
    const PulseDevice* findByIndex(std::uint32_t index, bool isSink) const;
    const PulseProcess* process(AudioObjectID number) const;
    // The process object of a pid; 0 when it has none.
    AudioObjectID processOf(std::int32_t pid) const;

    Value value(AudioObjectID object, const AudioPropertyAddress& address) const;
};

}  // namespace tolva::platform::linuxdesktop
