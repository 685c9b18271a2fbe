/*
 * Compares a fresh probe with the last reported permissions once a second, and turns a difference
 * into an event and, where needed, a tap restart. `start` sets the baseline and makes the first
 * tap attempt; later attempts come from `poll`, and both go through `startTap` and `applyTapRule`.
 * `answer` leaves the baseline alone, so a change it happens to reveal is still reported by the
 * next poll.
 */
#include "tolva-helper/PermissionWatch.hpp"

namespace tolva::app {

using helper::ipc::HelperToElectron;

namespace {

constexpr auto pollInterval = std::chrono::seconds(1);

bool tapCapable(const helper::ipc::Permissions& permissions) {
    using helper::ipc::PermissionState;
    return permissions.inputMonitoring == PermissionState::granted ||
           permissions.accessibility == PermissionState::granted;
}

}  // namespace

std::shared_ptr<PermissionWatch> PermissionWatch::create(Output& out, PermissionsProbe& probe,
                                                         HotkeyMonitor& hotkeys, platform::TaskRunner& main) {
    return std::shared_ptr<PermissionWatch>(new PermissionWatch(out, probe, hotkeys, main));
}

void PermissionWatch::start() {
    lastPermissions_ = probe_.current();
    out_.send(HelperToElectron::Permissions::of(*lastPermissions_));
    startTap();
    // A member timer: it never fires once the watch is gone.
    pollTimer_.repeating(main_, pollInterval, [this] { poll(); });
}

void PermissionWatch::answer(const std::string& requestId) {
    out_.send(HelperToElectron::Permissions::of(probe_.current(), requestId));
}

void PermissionWatch::request(helper::ipc::PermissionKind kind, const std::string& requestId) {
    // Held weakly because the completion may run after the watch has gone; the request then gets
    // no answer.
    std::weak_ptr<PermissionWatch> weak = weak_from_this();
    probe_.request(kind, [weak, requestId] {
        if (auto self = weak.lock()) {
            self->answer(requestId);
        }
    });
}

void PermissionWatch::poll() {
    auto permissions = probe_.current();
    if (lastPermissions_ == permissions) {
        return;
    }
    const bool wasTapCapable = lastPermissions_ && tapCapable(*lastPermissions_);
    lastPermissions_ = permissions;
    out_.send(HelperToElectron::Permissions::of(permissions));
    // Going from incapable to capable rebuilds even an existing tap, because that one was created
    // without the permissions. If the tap was capable before and still is, as when only the
    // microphone changed, it is restarted only when missing. Losing the permissions leaves it in
    // place.
    if (!tapCapable(permissions) || (wasTapCapable && hotkeys_.hasTap())) {
        return;
    }
    hotkeys_.stop();
    startTap();
}

void PermissionWatch::startTap() {
    // Probed afresh just before the start: the rule judges the start by the permissions it had.
    auto before = probe_.current();
    applyTapRule(hotkeys_.start(), before);
}

void PermissionWatch::applyTapRule(bool started, const helper::ipc::Permissions& before) {
    // A successful start is not enough: with neither permission granted it still counts as a
    // failure. Only a start that passes here rearms the report.
    if (started && tapCapable(before)) {
        reportedTapFailure_ = false;
        return;
    }
    if (reportedTapFailure_) {
        return;
    }
    // A tap created without the permissions stays installed; only the failure is reported.
    reportedTapFailure_ = true;
    out_.send(HelperToElectron::Error{
        std::nullopt, "hotkeysUnavailable",
        "Could not install the keyboard event tap (Input Monitoring permission needed)"});
}

}  // namespace tolva::app
