/*
 * Looks up facts about processes by joining two sources: the audio hardware, which knows process
 * objects, and the system, which knows pids, parents and paths. A number from objects() goes to
 * pid() or bundleId(), and the pid it yields to executablePath(). tolvaPids() lists the objects
 * and reads their pids itself, then leaves the choice among them to TapExclusion.
 */
#include "tolva-helper/AudioProcesses.hpp"

#include <algorithm>

#include "helper/meeting/TapExclusion.hpp"
#include "helper/text/UTF8.hpp"
#include "tolva-helper/AudioObjectList.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using platform::AudioObjectID;
using platform::AudioPropertyAddress;

std::vector<AudioObjectID> AudioProcesses::objects() {
    return readAudioObjectList(hardware_, audio::processObjectList);
}

std::optional<std::int32_t> AudioProcesses::pid(AudioObjectID process) {
    std::int32_t value = 0;
    std::uint32_t written = 0;
    // A read that fills less than the whole integer is refused, since the value would then be
    // partly its initial 0.
    if (hardware_.propertyData(process, {audio::processPID, audio::scopeGlobal, 0},
                               std::as_writable_bytes(std::span(&value, 1)), written) != audio::noError ||
        written != sizeof value || value <= 0) {
        return std::nullopt;
    }
    return value;
}

std::set<std::int32_t> AudioProcesses::tolvaPids() {
    std::vector<helper::meeting::TapExclusion::Process> processes;
    for (AudioObjectID object : objects()) {
        // An object without a readable pid is left out, and the set is still built from the rest.
        if (auto found = pid(object)) {
            processes.push_back({*found, system_.parentOf(*found)});
        }
    }
    return helper::meeting::TapExclusion::excludedPids(system_.selfPid(), system_.parentPid(), processes);
}

std::optional<std::string> AudioProcesses::bundleId(AudioObjectID process) {
    std::optional<std::string> value;
    if (hardware_.propertyString(process, {audio::processBundleID, audio::scopeGlobal, 0}, value) !=
            audio::noError ||
        !value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> AudioProcesses::executablePath(std::int32_t pid) {
    auto path = system_.executablePath(pid);
    if (!path || path->empty() || !helper::text::isValidUTF8(*path)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace tolva::app
