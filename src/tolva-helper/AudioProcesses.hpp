#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/SystemInfo.hpp"

namespace tolva::app {

// Queries of the audio hardware's process objects (the processes that are audio clients) and the set of
// this application's own processes. No state; every operation only reads and may run on any thread.
// Nothing fails: unreadable lists are empty, unreadable properties absent, unknown parents 0.
class AudioProcesses {
  public:
    AudioProcesses(platform::AudioHardware& hardware, platform::SystemInfo& system)
        : hardware_(hardware), system_(system) {}

    std::vector<platform::AudioObjectID> objects();
    // The pid of a process object, when readable and greater than 0.
    std::optional<std::int32_t> pid(platform::AudioObjectID process);
    // This process, the host that launched it, and every audio-client process the host launched.
    std::set<std::int32_t> tolvaPids();
    // Absent when unreadable or empty.
    std::optional<std::string> bundleId(platform::AudioObjectID process);
    // Absent when unknown or not UTF-8.
    std::optional<std::string> executablePath(std::int32_t pid);

  private:
    platform::AudioHardware& hardware_;
    platform::SystemInfo& system_;
};

}  // namespace tolva::app
