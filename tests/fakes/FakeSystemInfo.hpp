#pragma once

#include <map>

#include "platform/SystemInfo.hpp"

namespace tolva::fakes {

// A process table described by the test.
class FakeSystemInfo final : public platform::SystemInfo {
  public:
    std::int32_t self = 100;
    std::int32_t parent = 50;
    std::map<std::int32_t, std::int32_t> parents;      // pid -> parent; missing: unknown (0)
    std::map<std::int32_t, std::string> executables;   // pid -> path; missing: unknown
    std::map<std::int32_t, std::int32_t> responsible;  // pid -> responsible pid; missing: unknown (0)

    std::int32_t selfPid() override { return self; }
    std::int32_t parentPid() override { return parent; }
    std::int32_t parentOf(std::int32_t pid) override {
        auto found = parents.find(pid);
        return found != parents.end() ? found->second : 0;
    }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        auto found = executables.find(pid);
        return found != executables.end() ? std::optional(found->second) : std::nullopt;
    }
    std::int32_t responsiblePid(std::int32_t pid) override {
        auto found = responsible.find(pid);
        return found != responsible.end() ? found->second : 0;
    }
};

}  // namespace tolva::fakes
