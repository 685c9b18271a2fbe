#include "helper/meeting/TapExclusion.hpp"

namespace tolva::helper::meeting {

std::set<std::int32_t> TapExclusion::excludedPids(std::int32_t selfPid, std::int32_t parentPid,
                                                  std::span<const Process> processes) {
    std::set<std::int32_t> excluded{selfPid};
    // Without a parent, or when started by the system's launch process, there is no host whose other
    // processes would belong to us; pid 1 adopts everything.
    if (parentPid < 2) {
        return excluded;
    }
    excluded.insert(parentPid);
    for (const Process& process : processes) {
        if (process.parentPid == parentPid) {
            excluded.insert(process.pid);
        }
    }
    return excluded;
}

}  // namespace tolva::helper::meeting
