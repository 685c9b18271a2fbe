/*
 * Reads process ids, parents and executables from the system at every call, without a cache. A
 * process that cannot be read gives 0 or no value, and responsiblePid() combines parentOf() and
 * executablePath() to climb the ancestors.
 */
#include "platform/linux/ProcSystemInfo.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/FileText.hpp"

namespace tolva::platform::linuxdesktop {

std::int32_t ProcSystemInfo::selfPid() {
    return static_cast<std::int32_t>(::getpid());
}

std::int32_t ProcSystemInfo::parentPid() {
    return static_cast<std::int32_t>(::getppid());
}

std::int32_t ProcSystemInfo::parentOf(std::int32_t pid) {
    if (pid <= 0) {
        return 0;
    }
    auto stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // "PID (COMMAND) STATE PPID ...": the command may hold spaces and parentheses, so parse after the last
    // ')'.
    auto close = stat ? stat->rfind(')') : std::string::npos;
    // The parent pid starts at `close + 4` at the earliest. In "7 (a b) S 1 ..." the ')' is at
    // index 6, the state at 8 and the parent at 10.
    if (close == std::string::npos || close + 4 >= stat->size()) {
        return 0;
    }
    const char* fields = stat->c_str() + close + 2;  // at STATE
    const char* space = std::strchr(fields, ' ');
    if (space == nullptr) {
        return 0;
    }
    char* end = nullptr;
    long parent = std::strtol(space + 1, &end, 10);
    // strtol leaves `end` where it started when it finds no digits. A parent of 0 gives the same
    // result as a failed read.
    return end != space + 1 && parent > 0 && parent <= 0x7FFFFFFF ? static_cast<std::int32_t>(parent) : 0;
}

std::optional<std::string> ProcSystemInfo::executablePath(std::int32_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::string path(4096, '\0');
    auto length = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path.data(), path.size());
    if (length <= 0) {
        return std::nullopt;
    }
    // readlink writes no terminating zero, so its return value sets the length.
    path.resize(static_cast<std::size_t>(length));
    return path;
}

std::int32_t ProcSystemInfo::responsiblePid(std::int32_t pid) {
    const auto executable = executablePath(pid);
    if (!executable) {
        return 0;
    }
    std::int32_t responsible = pid;
    // Bounded: a table that changes under the walk cannot make it loop.
    for (int depth = 0; depth < 64; ++depth) {
        const std::int32_t parent = parentOf(responsible);
        // An unreadable parent also ends the walk, since no path differs from a known one. If 300
        // and its parent 200 run one browser and 200's parent 100 is a shell, the walk from 300
        // ends at 200.
        if (parent <= 1 || parent == responsible || executablePath(parent) != executable) {
            break;
        }
        responsible = parent;
    }
    return responsible;
}

}  // namespace tolva::platform::linuxdesktop
