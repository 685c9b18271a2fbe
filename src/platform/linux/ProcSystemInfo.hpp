#pragma once

#include "platform/SystemInfo.hpp"

namespace tolva::platform::linuxdesktop {

// The process table through /proc: a parent is field 4 of /proc/PID/stat, an executable the target of
// /proc/PID/exe.
//
// The responsible process of a pid is the outermost of its unbroken line of ancestors that run the same
// executable file: the main process of a program that forks its workers (a browser's audio or renderer
// processes, an Electron application's helpers). Where the parent runs another program (a shell, a
// terminal, a launcher) the process answers for itself; this never attributes a recorder to the shell
// that started it. Unknown (0) when the process's executable cannot be read.
class ProcSystemInfo final : public SystemInfo {
  public:
    std::int32_t selfPid() override;
    std::int32_t parentPid() override;
    std::int32_t parentOf(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
    std::int32_t responsiblePid(std::int32_t pid) override;
};

}  // namespace tolva::platform::linuxdesktop
