/*
 * Works out which desktop application a pid belongs to and caches the answer. application() reads
 * the process's state and start time, then reports an ended process, returns the cached entry or
 * calls resolve(), which tries launch hints, the window class and the executable's name against
 * the desktop-entry index. remember() stores a result with the start time, window class and index
 * generation it was made under, and later calls check these before reusing it. One mutex covers
 * the cache and the index; resolve() and remember() expect the caller to hold it.
 */
#include "platform/linux/ProcessApplications.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/FileText.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

struct ProcessStatus {
    char state = '?';
    unsigned long long startTime = 0;  // clock ticks after boot: tells a reused pid from the old process
    std::string comm;
};

std::optional<ProcessStatus> processStatus(std::int32_t pid) {
    auto text = fileText("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so it ends at the last ')'.
    const auto open = text ? text->find('(') : std::string::npos;
    const auto close = text ? text->rfind(')') : std::string::npos;
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    ProcessStatus status;
    status.comm = text->substr(open + 1, close - open - 1);
    // The stream begins after the ')', so its first word is field 3, the state. If the text ends
    // early, the start time is 0 and the status is still returned.
    std::istringstream fields(text->substr(close + 1));
    fields >> status.state;
    std::string skipped;
    // Fields 4 to 21, then the start time (field 22).
    for (int field = 4; field <= 21 && fields >> skipped; ++field) {
    }
    fields >> status.startTime;
    return status;
}

std::optional<std::string> executablePath(std::int32_t pid) {
    char buffer[4096];
    const auto link = "/proc/" + std::to_string(pid) + "/exe";
    const auto length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    // The kernel marks an executable replaced on disk since the start (an upgrade).
    if (path.ends_with(" (deleted)")) {
        // 10 is the length of the suffix: "/opt/x/app (deleted)" becomes "/opt/x/app", so the name
        // still finds its desktop entry after an upgrade.
        path.resize(path.size() - 10);
    }
    return path;
}

// Picks three variables out of the process's environment, a run of NAME=value strings separated by
// zero bytes. An unreadable environment gives an empty map.
std::map<std::string, std::string> launchHints(std::int32_t pid) {
    std::map<std::string, std::string> hints;
    auto text = fileText("/proc/" + std::to_string(pid) + "/environ");
    if (!text) {
        return hints;
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        // Without a further zero byte `end` is npos: this takes all that is left, and the next
        // line empties `rest`, which ends the loop.
        const auto variable = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        for (std::string_view name :
             {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "BAMF_DESKTOP_FILE_HINT"}) {
            // The '=' must follow the name directly: GIO_LAUNCHED_DESKTOP_FILE is a prefix of
            // GIO_LAUNCHED_DESKTOP_FILE_PID, and a bare prefix test would take the second for the
            // first. If a variable occurs twice, emplace keeps the first.
            if (variable.size() > name.size() && variable.starts_with(name) && variable[name.size()] == '=') {
                hints.emplace(name, variable.substr(name.size() + 1));
            }
        }
    }
    return hints;
}

// Changes ASCII letters alone, whatever the locale, and leaves UTF-8 bytes as they are.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

ProcessApplications::ProcessApplications(std::vector<std::string> applicationDirectories,
                                         std::string messagesLocale)
    : locale_(std::move(messagesLocale)), index_(std::move(applicationDirectories)) {}

std::string ProcessApplications::messagesLocaleOfEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

std::optional<RunningApplication> ProcessApplications::application(
    std::int32_t pid, const std::optional<WindowClass>& windowClass) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const auto status = processStatus(pid);
    std::lock_guard lock(mutex_);
    auto known = known_.find(pid);
    if (known != known_.end() && (!status || status->startTime != known->second.startTime)) {
        // The process of that lookup has ended (its pid may already serve another one).
        auto ended = known->second.application;
        ended.terminated = true;
        // An ended process stays in the cache, so asking again gives the same terminated
        // application. If the pid has a new start time, the old entry goes and the new process is
        // looked up below.
        if (!status) {
            return ended;
        }
        known_.erase(known);
        known = known_.end();
    }
    if (!status) {
        return std::nullopt;
    }
    // A zombie still has its stat line, but its executable and environment can no longer be read.
    // The answer therefore comes from the cache, or from comm if the process was not looked up
    // before.
    if (status->state == 'Z' || status->state == 'X') {
        RunningApplication zombie = known != known_.end() ? known->second.application : RunningApplication{};
        zombie.pid = pid;
        if (!zombie.bundleIdentifier) {
            zombie.bundleIdentifier = status->comm;
            zombie.localizedName = status->comm;
        }
        zombie.terminated = true;
        return zombie;
    }
    const auto generation = index_.generation();
    // A call without a window class accepts a result made with one. A call with a class needs the
    // same class, so a result made without one is resolved again.
    if (known != known_.end() && known->second.generation == generation &&
        (!windowClass || known->second.windowClass == windowClass)) {
        return known->second.application;
    }
    auto application = resolve(pid, windowClass);
    // A result with neither identifier nor path is not remembered, so the next call tries again.
    if (application.bundleIdentifier || application.bundlePath) {
        remember(pid, Known{status->startTime, windowClass, generation, application});
    } else {
        // Another user's process: /proc tells no more than its name.
        application.bundleIdentifier = status->comm;
        application.localizedName = status->comm;
    }
    return application;
}

void ProcessApplications::prepare() {
    std::lock_guard lock(mutex_);
    // Called for its effect of bringing the index up to date; the number itself is not needed
    // here.
    index_.generation();
}

RunningApplication ProcessApplications::resolve(std::int32_t pid,
                                                const std::optional<WindowClass>& windowClass) {
    RunningApplication application;
    application.pid = pid;
    const auto executable = executablePath(pid);
    std::optional<std::string> executableName;
    if (executable) {
        // "/usr/bin/app" gives the name "app" and the path "/usr/bin", and "/app" gives the path
        // "/". Without a slash, npos + 1 wraps to 0 and the whole text is the name.
        const auto slash = executable->rfind('/');
        executableName = executable->substr(slash + 1);
        application.bundlePath = slash == 0 ? "/" : executable->substr(0, slash);
    }

    // The steps below run from the most to the least specific evidence, and a later one does not
    // replace an earlier match.
    std::optional<DesktopEntryIndex::Found> found;
    const auto hints = launchHints(pid);
    if (auto gio = hints.find("GIO_LAUNCHED_DESKTOP_FILE"); gio != hints.end()) {
        // GIO sets the pid it launched beside the file; children that inherit both are other programs.
        auto launched = hints.find("GIO_LAUNCHED_DESKTOP_FILE_PID");
        // If a shell was launched as pid 100, its child 101 inherits "100", which differs from its
        // own pid, so the file is ignored there. Without the pid variable the file is accepted.
        if (launched == hints.end() || launched->second == std::to_string(pid)) {
            found = index_.byPath(gio->second);
        }
    }
    if (auto bamf = hints.find("BAMF_DESKTOP_FILE_HINT"); !found && bamf != hints.end()) {
        found = index_.byPath(bamf->second);
    }
    if (!found && windowClass) {
        // For class "Foo" and instance "bar" the order is StartupWMClass Foo, then bar, then the
        // ids Foo, foo and bar.
        found = index_.byStartupWMClass(windowClass->className);
        if (!found && !windowClass->instance.empty()) {
            found = index_.byStartupWMClass(windowClass->instance);
        }
        for (const auto& name :
             {windowClass->className, lowered(windowClass->className), windowClass->instance}) {
            if (!found && !name.empty()) {
                found = index_.byId(name);
            }
        }
    }
    if (!found && executableName) {
        found = index_.byId(*executableName);
    }

    if (found) {
        application.bundleIdentifier = found->id;
        application.localizedName = found->entry.localizedName(locale_);
    } else if (executableName) {
        application.bundleIdentifier = executableName;
    }
    if (!application.localizedName && windowClass && !windowClass->className.empty()) {
        application.localizedName = windowClass->className;
    }
    if (!application.localizedName) {
        application.localizedName = executableName;
    }
    return application;
}

void ProcessApplications::remember(std::int32_t pid, Known known) {
    // A pid already in the map replaces its own entry and needs no room.
    if (known_.size() >= knownLimit && !known_.contains(pid)) {
        // Forget the ended ones first; if all still run, start over.
        std::erase_if(known_, [](const auto& item) {
            return ::access(("/proc/" + std::to_string(item.first)).c_str(), F_OK) != 0;
        });
        // Forgetting has a price: an ended process that is no longer in the cache gets no
        // application instead of a terminated one.
        if (known_.size() >= knownLimit) {
            known_.clear();
        }
    }
    known_.insert_or_assign(pid, std::move(known));
}

}  // namespace tolva::platform::linuxdesktop
