#pragma once

#include <cstdint>
#include <set>
#include <span>

namespace tolva::helper::meeting {

// Which processes' audio belongs to this application itself and is therefore left out of the system-audio
// capture and of the microphone users: this process, the host that launched it and the host's other
// children.
struct TapExclusion {
    struct Process {
        std::int32_t pid = 0;
        std::int32_t parentPid = 0;  // 0 when unknown

        bool operator==(const Process&) const = default;
    };

    static std::set<std::int32_t> excludedPids(std::int32_t selfPid, std::int32_t parentPid,
                                               std::span<const Process> processes);
};

}  // namespace tolva::helper::meeting
