#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolva::platform {

// Facts about this process and others from the process table. Every operation may be called from any
// thread and only reads; nothing waits on another process.
class SystemInfo {
  public:
    virtual ~SystemInfo() = default;

    virtual std::int32_t selfPid() = 0;
    // The process that started this one; 1 (or 0) when it has been adopted by the init process.
    virtual std::int32_t parentPid() = 0;
    // The parent of `pid`; 0 when unknown (no such process, or not visible).
    virtual std::int32_t parentOf(std::int32_t pid) = 0;
    // The executable file of `pid` as raw bytes of its path; none when unknown.
    virtual std::optional<std::string> executablePath(std::int32_t pid) = 0;
    // The process that answers for `pid` (the main process of a program that runs in several processes);
    // `pid` itself when it answers for itself, below 1 when unknown. A backend that has no such notion
    // leaves it unknown.
    virtual std::int32_t responsiblePid(std::int32_t pid) {
        (void)pid;
        return 0;
    }
};

}  // namespace tolva::platform
