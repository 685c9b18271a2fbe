#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "platform/Workspace.hpp"
#include "platform/linux/ProcessApplications.hpp"
#include "platform/linux/X11Connector.hpp"

namespace tolva::platform::linuxdesktop {

// The applications of the X session. The front application is the window manager's active window (root
// `_NET_ACTIVE_WINDOW`); where no window manager sets it, the top level that holds the input focus. Its
// pid is the window's `_NET_WM_PID`, else the pid of the client that owns the window (XRes). The
// connector's thread keeps that state current from root property changes and focus changes of the top
// levels; `frontmostApplication` answers from it at once, on any thread. Applications of a pid come from
// `ProcessApplications`, with the window class of the pid's windows where one was seen (the window
// manager's client list, the focused windows). No display: no front application.
//
// The running applications are those of every process in /proc whose executable can be read (this
// user's), in pid order, each as `runningApplication` gives it; the list is read at most once per
// `runningListLifetime` and answered from that copy in between.
class X11Workspace final : public Workspace, private X11Connector::Client {
  public:
    explicit X11Workspace(
        X11Connector& connector,
        std::vector<std::string> applicationDirectories = DesktopEntryIndex::standardDirectories(),
        std::string messagesLocale = ProcessApplications::messagesLocaleOfEnvironment());
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::vector<RunningApplication> runningApplications() override;
    static constexpr std::chrono::milliseconds runningListLifetime{1000};
    // NOTE: always false. X11 has no secure keyboard entry: no client can keep key events from the others
    // (raw XInput events reach every listener even while a client holds a keyboard grab), and a keyboard
    // grab is what every open menu holds, so it would be a false alarm, not a signal. Secret fields are
    // recognised by their accessibility role instead.
    bool secureEventInputEnabled() override { return false; }

    // Returns once the front application of the display (or the absence of a display) is known, or at
    // `deadline`.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) override;

  private:
    struct Atoms;
    struct Front {
        std::int32_t pid = 0;
        std::optional<ProcessApplications::WindowClass> windowClass;
    };

    void connected(X11Connection& connection) override;
    void event(X11Connection& connection, XEvent& event) override;
    void disconnected() override;
    // On the connector's thread only.
    void updateFront(X11Connection& connection);
    void updateClientList(X11Connection& connection);
    void watchFocusOf(X11Connection& connection, unsigned long window);
    std::optional<Front> frontOf(X11Connection& connection);
    std::optional<Front> windowOwner(X11Connection& connection, unsigned long window);

    X11Connector& connector_;
    ProcessApplications applications_;
    std::unique_ptr<Atoms> atoms_;  // on the connector's thread only, set while connected
    bool xres_ = false;             // on the connector's thread only

    std::mutex mutex_;  // guards everything below
    std::condition_variable answered_;
    bool hasAnswer_ = false;
    std::optional<RunningApplication> front_;
    std::map<std::int32_t, ProcessApplications::WindowClass> classes_;  // of the pids whose windows were seen

    std::mutex runningMutex_;  // guards the two below; never held with mutex_ taken first
    std::optional<std::chrono::steady_clock::time_point> runningReadAt_;
    std::vector<RunningApplication> running_;
};

}  // namespace tolva::platform::linuxdesktop
