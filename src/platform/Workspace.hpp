#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolva::platform {

// A running application as the workspace knows it.
struct RunningApplication {
    std::int32_t pid = 0;
    // A stable identifier of the application (a desktop-entry id on Linux), absent when none is known.
    std::optional<std::string> bundleIdentifier;
    // The name people know it by, absent when none is known.
    std::optional<std::string> localizedName;
    // Where the application is installed (the directory of its executable on Linux), absent when unknown;
    // symbolic links are resolved.
    std::optional<std::string> bundlePath;
    bool terminated = false;
};

// The applications of the user's session. Every operation may be called from any thread and answers
// without waiting on another process for longer than a short bound.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // The application whose window is in front (has the keyboard), if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The application of process `pid`, if there is such a process.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) = 0;
    // Every running application, in a stable order (the oldest first where the system tells).
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // Whether the system keeps keystrokes away from every application but one (secure keyboard entry).
    virtual bool secureEventInputEnabled() = 0;

    // A workspace that learns the front application in the background: returns once it has, or at
    // `deadline`. Used once, at start-up; the reads above never wait.
    virtual void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace tolva::platform
