#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.hpp"
#include "platform/linux/DesktopEntryIndex.hpp"

namespace tolva::platform::linuxdesktop {

// The running application of a process, learned from /proc and the desktop entries; nothing here talks
// to another process. Safe to call from any thread.
//
// - terminated: the process is a zombie, or it is gone and was looked up before (a pid never seen that
//   is gone has no application). A pid taken by a new process is a new application.
// - bundleIdentifier: the desktop-entry id found through, in this order, the launch hint in the process
//   environment (GIO_LAUNCHED_DESKTOP_FILE, honoured only in the process it was set for, or
//   BAMF_DESKTOP_FILE_HINT), an entry whose StartupWMClass is the window class, an entry named after the
//   window class (as it is, then lower-cased) or after the executable; else the executable's name.
// - localizedName: that entry's Name localised for the messages locale, else the window class, else the
//   executable's name.
// - bundlePath: the directory of /proc/PID/exe.
class ProcessApplications {
  public:
    // WM_CLASS of one of the process's windows.
    struct WindowClass {
        std::string instance;
        std::string className;
        bool operator==(const WindowClass&) const = default;
    };

    // `messagesLocale`: as `messagesLocaleOfEnvironment` gives it.
    ProcessApplications(std::vector<std::string> applicationDirectories, std::string messagesLocale);

    // LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty); "C" when none is.
    static std::string messagesLocaleOfEnvironment();

    std::optional<RunningApplication> application(std::int32_t pid,
                                                  const std::optional<WindowClass>& windowClass);
    // Reads the desktop-entry index now if it was not read yet or has changed (a few milliseconds with
    // hundreds of entries), so that a later look-up finds it ready.
    void prepare();

  private:
    struct Known {
        unsigned long long startTime = 0;
        std::optional<WindowClass> windowClass;
        std::uint64_t generation = 0;
        RunningApplication application;
    };
    static constexpr std::size_t knownLimit = 512;

    RunningApplication resolve(std::int32_t pid, const std::optional<WindowClass>& windowClass);
    void remember(std::int32_t pid, Known known);

    const std::string locale_;
    std::mutex mutex_;  // guards everything below
    DesktopEntryIndex index_;
    std::map<std::int32_t, Known> known_;
};

}  // namespace tolva::platform::linuxdesktop
