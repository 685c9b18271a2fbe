/*
 * Tells the host which applications are using microphone input, and tells it again when that list
 * changes. One listener follows the system's list of audio processes, and two more follow each
 * process on it. Their notices go through a debouncer, so a burst of changes ends in a single
 * delayed report. A report works out the whole list afresh and sends it only if it differs from
 * the last one sent.
 */
#include "tolva-helper/MicUsersMonitor.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include "helper/ipc/HelperToElectron.hpp"
#include "helper/micusers/MicUsers.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using helper::ipc::MicUser;
using helper::micusers::MicUsers;

namespace {

// Builds the log text, such as ["Notes [app.notes 12]"]. A length above 1 means that something
// follows the opening bracket, so a comma is due.
std::string describe(const std::vector<MicUser>& users) {
    std::string text = "[";
    for (const auto& user : users) {
        if (text.size() > 1) {
            text += ", ";
        }
        text += "\"" + user.name + " [" + user.bundleId + " " + std::to_string(user.pid) + "]\"";
    }
    return text + "]";
}

}  // namespace

MicUsersMonitor::MicUsersMonitor(Output& out, Services services)
    : out_(out), services_(std::move(services)), processes_(services_.hardware, services_.system) {}

std::shared_ptr<MicUsersMonitor> MicUsersMonitor::create(Output& out, Services services) {
    return std::shared_ptr<MicUsersMonitor>(new MicUsersMonitor(out, std::move(services)));
}

void MicUsersMonitor::start() {
    std::weak_ptr<MicUsersMonitor> weak = weak_from_this();
    services_.sync([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Installed before the processes are first listed, so that one appearing in between still
        // causes a notice.
        self->listListener_ = std::make_unique<PropertyListener>(
            self->services_.hardware, audio::systemObject, audio::processObjectList, audio::scopeGlobal,
            self->services_.queue, [weak] {
                if (auto monitor = weak.lock()) {
                    // Done at once and not after the debounce delay, so a new process is watched
                    // while the report is still waiting.
                    monitor->syncInputListeners();
                    monitor->changed();
                }
            });
        self->syncInputListeners();
        self->report();
    });
}

// Brings the listeners in line with the present processes. With listeners for 5 and 7 and
// processes 7 and 9, those of 5 are removed, those of 7 stay untouched and 9 gets new ones.
void MicUsersMonitor::syncInputListeners() {
    const auto objects = processes_.objects();
    const std::set<platform::AudioObjectID> present(objects.begin(), objects.end());
    std::erase_if(processListeners_, [&](const auto& entry) { return !present.contains(entry.first); });
    std::weak_ptr<MicUsersMonitor> weak = weak_from_this();
    auto onChange = [weak] {
        if (auto self = weak.lock()) {
            self->changed();
        }
    };
    for (auto object : present) {
        if (processListeners_.contains(object)) {
            continue;
        }
        auto& listeners = processListeners_[object];
        listeners.push_back(
            std::make_unique<PropertyListener>(services_.hardware, object, audio::processIsRunningInput,
                                               audio::scopeGlobal, services_.queue, onChange));
        listeners.push_back(std::make_unique<PropertyListener>(services_.hardware, object,
                                                               audio::processDevices, audio::scopeWildcard,
                                                               services_.queue, onChange));
    }
}

// Each change replaces the waiting report, so at most one is pending, and the debouncer decides
// when it is due.
void MicUsersMonitor::changed() {
    const double now = std::chrono::duration<double>(services_.clock.monotonic()).count();
    const double deadline = debouncer_.event(now);
    if (pending_) {
        services_.queue.cancel(*pending_);
    }
    // A deadline that has already passed gives a delay of zero: at 10.0 a deadline of 10.25 waits
    // 0.25 s, one of 9.9 does not wait.
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::max(0.0, deadline - now)));
    std::weak_ptr<MicUsersMonitor> weak = weak_from_this();
    pending_ = services_.queue.postDelayed(delay, [weak] {
        if (auto self = weak.lock()) {
            self->debouncer_.fired();
            // Cleared because this task is now running; the next change must not try to cancel it.
            self->pending_.reset();
            self->report();
        }
    });
}

void MicUsersMonitor::report() {
    auto users = current();
    if (lastSent_ == users) {
        return;
    }
    // Stored before the list is moved into the message, as the next report compares against it.
    lastSent_ = users;
    Log::write(Log::info, "micUsers: " + describe(users));
    out_.send(helper::ipc::HelperToElectron::MicUsers{std::move(users)});
}

// Collects the processes with running input, then has them resolved to applications through two
// lookups into the workspace.
std::vector<MicUser> MicUsersMonitor::current() {
    std::vector<MicUsers::InputProcess> inputs;
    for (auto object : processes_.objects()) {
        std::uint32_t running = 0;
        std::uint32_t written = 0;
        // A process may end between the listing and this read. A failed or short read counts as no
        // input, and the process is left out.
        if (services_.hardware.propertyData(object, {audio::processIsRunningInput, audio::scopeGlobal, 0},
                                            std::as_writable_bytes(std::span(&running, 1)),
                                            written) != audio::noError ||
            written != sizeof running || running == 0) {
            continue;
        }
        auto pid = processes_.pid(object);
        if (!pid) {
            continue;
        }
        MicUsers::InputProcess input{*pid, processes_.bundleId(object), processes_.executablePath(*pid)};
        // Set only when it names another process: for pid 812 a result of 400 is kept, while 812
        // itself, 0 or a negative value leaves the field unset.
        if (const auto responsible = services_.system.responsiblePid(*pid);
            responsible >= 1 && responsible != *pid) {
            input.responsiblePid = responsible;
        }
        inputs.push_back(std::move(input));
    }
    if (inputs.empty()) {
        return {};
    }
    auto& workspace = services_.workspace;
    // Built on the first question only: most processes never ask for a bundle path.
    std::optional<std::map<std::string, platform::RunningApplication>> byBundlePath;
    // The lookups refer to local variables of this call, so they must not be kept beyond it.
    MicUsers::Lookup lookup;
    // Both paths come with symbolic links resolved (the workspace's bundle paths and the process table's
    // executables), so they compare as they are.
    lookup.appAtBundlePath = [&](const std::string& path) -> std::optional<MicUser> {
        if (!byBundlePath) {
            byBundlePath.emplace();
            for (auto& app : workspace.runningApplications()) {
                if (app.bundlePath) {
                    // When several running applications share one bundle path, the first one
                    // listed is kept.
                    byBundlePath->try_emplace(*app.bundlePath, app);
                }
            }
        }
        auto found = byBundlePath->find(path);
        return found != byBundlePath->end() ? micUser(found->second) : std::nullopt;
    };
    lookup.appWithPid = [&](std::int32_t pid) -> std::optional<MicUser> {
        auto app = workspace.runningApplication(pid);
        return app ? micUser(*app) : std::nullopt;
    };
    return MicUsers::resolve(inputs, processes_.tolvaPids(), lookup);
}

// An application that has ended or has no bundle identifier gives no user. One without a localized
// name is shown by its bundle identifier.
std::optional<MicUser> MicUsersMonitor::micUser(const platform::RunningApplication& app) {
    if (app.terminated || !app.bundleIdentifier) {
        return std::nullopt;
    }
    return MicUser{*app.bundleIdentifier, app.pid, app.localizedName.value_or(*app.bundleIdentifier)};
}

}  // namespace tolva::app
