#pragma once

#include <map>
#include <optional>

#include "platform/Workspace.hpp"

namespace tolva::fakes {

// Applications set by the test: `frontmost` is in front, `running` answers look-ups by pid.
class FakeWorkspace final : public platform::Workspace {
  public:
    std::optional<platform::RunningApplication> frontmost;
    std::map<std::int32_t, platform::RunningApplication> running;
    bool secureInput = false;

    // Puts `app` in front and among the running applications.
    void bringToFront(platform::RunningApplication app) {
        running[app.pid] = app;
        frontmost = std::move(app);
    }

    std::optional<platform::RunningApplication> frontmostApplication() override { return frontmost; }
    std::optional<platform::RunningApplication> runningApplication(std::int32_t pid) override {
        auto found = running.find(pid);
        return found == running.end() ? std::nullopt : std::optional(found->second);
    }
    // In pid order.
    std::vector<platform::RunningApplication> runningApplications() override {
        std::vector<platform::RunningApplication> all;
        for (const auto& [pid, app] : running) {
            all.push_back(app);
        }
        return all;
    }
    bool secureEventInputEnabled() override { return secureInput; }
};

}  // namespace tolva::fakes
