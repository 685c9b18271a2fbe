#pragma once

#include "platform/SystemInfo.hpp"

namespace tolva::platform::linuxdesktop {

// The process table through /proc: a parent is field 4 of /proc/PID/stat, an executable the target of
// /proc/PID/exe.
class ProcSystemInfo final : public SystemInfo {
  public:
    std::int32_t selfPid() override;
    std::int32_t parentPid() override;
    std::int32_t parentOf(std::int32_t pid) override;
    std::optional<std::string> executablePath(std::int32_t pid) override;
};

}  // namespace tolva::platform::linuxdesktop
