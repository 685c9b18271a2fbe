#include "tolva-helper/Controller.hpp"

#include <cmath>

#include "helper/hotkeys/ResolvedHotkeys.hpp"
#include "helper/ipc/NDJSON.hpp"
#include "helper/ipc/Version.hpp"
#include "helper/text/WhiteSpace.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::ipc::ElectronToHelper;
using helper::ipc::HelperToElectron;
using helper::ipc::NDJSON;

namespace {

constexpr auto pollInterval = std::chrono::seconds(1);

bool tapCapable(const helper::ipc::Permissions& permissions) {
    using helper::ipc::PermissionState;
    return permissions.inputMonitoring == PermissionState::granted ||
           permissions.accessibility == PermissionState::granted;
}

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

std::shared_ptr<Controller> Controller::create(Output& out, Services services) {
    return std::shared_ptr<Controller>(new Controller(out, std::move(services)));
}

void Controller::start() {
    out.send(
        HelperToElectron::Ready{helper::ipc::ipcProtocolVersion, std::string(helper::ipc::helperVersion)});
    // The microphone-users monitor is not part of this build; a system without one reports a single
    // empty list at start.
    out.send(HelperToElectron::MicUsers{{}});
    lastPermissions = services_.permissions.current();
    out.send(HelperToElectron::Permissions::of(*lastPermissions));
    auto beforeTap = services_.permissions.current();
    applyTapRule(hotkeys().start(), beforeTap);
    std::weak_ptr<Controller> weak = weak_from_this();
    pollTimer.repeating(services_.loop, pollInterval, [weak] {
        if (auto self = weak.lock()) {
            self->poll();
        }
    });
}

void Controller::poll() {
    auto permissions = services_.permissions.current();
    if (lastPermissions == permissions) {
        return;
    }
    const bool wasTapCapable = lastPermissions && tapCapable(*lastPermissions);
    lastPermissions = permissions;
    out.send(HelperToElectron::Permissions::of(permissions));
    if (!tapCapable(permissions) || (wasTapCapable && hotkeys().hasTap())) {
        return;
    }
    hotkeys().stop();
    auto beforeTap = services_.permissions.current();
    applyTapRule(hotkeys().start(), beforeTap);
}

void Controller::applyTapRule(bool started, const helper::ipc::Permissions& before) {
    if (started && tapCapable(before)) {
        reportedTapFailure = false;
        return;
    }
    if (reportedTapFailure) {
        return;
    }
    // A tap created without the permissions stays installed; only the failure is reported.
    reportedTapFailure = true;
    out.send(HelperToElectron::Error{
        std::nullopt, "hotkeysUnavailable",
        "Could not install the keyboard event tap (Input Monitoring permission needed)"});
}

HotkeyMonitor& Controller::hotkeys() {
    if (!hotkeys_) {
        std::weak_ptr<Controller> weak = weak_from_this();
        hotkeys_ =
            std::make_unique<HotkeyMonitor>(services_.eventTaps, services_.keyPoster.pasteModifier().keycode,
                                            pasteProbe_, [weak](helper::ipc::HotkeyAction action) {
                                                if (auto self = weak.lock()) {
                                                    self->onHotkeyAction(action);
                                                }
                                            });
    }
    return *hotkeys_;
}

AudioCapture& Controller::audio() {
    if (!audio_) {
        audio_ = AudioCapture::create(
            out, {services_.loop, services_.audioEngines, devices_, services_.permissions.services()});
    }
    return *audio_;
}

void Controller::onHotkeyAction(helper::ipc::HotkeyAction action) {
    using helper::ipc::HotkeyAction;
    // Wall-clock milliseconds, rounded half away from zero to a whole number.
    const double atMs = std::round(services_.clock.wallSeconds() * 1000.0);
    out.send(HelperToElectron::Hotkey{action, atMs});
    switch (action) {
        case HotkeyAction::pttDown:
        case HotkeyAction::handsFreeStart:
        case HotkeyAction::commandDown:
        case HotkeyAction::promptDown:
            audio().prewarm();
            break;
        case HotkeyAction::cancel:
            audio().cancelPrewarm();
            break;
        default:
            break;
    }
}

void Controller::handle(std::string_view line) {
    auto trimmed = helper::text::trimWhiteSpace(line);
    if (trimmed.empty()) {
        return;
    }
    auto command = NDJSON::decodeLine(trimmed);
    if (!command.ok()) {
        out.send(
            HelperToElectron::Error{NDJSON::requestId(trimmed), "badMessage", command.error().description});
        return;
    }
    carryOut(command.value());
}

void Controller::carryOut(const ElectronToHelper& command) {
    using C = ElectronToHelper;
    std::weak_ptr<Controller> weak = weak_from_this();
    std::visit(Overloaded{
                   [&](const C::Ping& ping) { out.send(HelperToElectron::Pong{ping.requestId}); },
                   [&](const C::GetPermissions& request) {
                       out.send(HelperToElectron::Permissions::of(services_.permissions.current(),
                                                                  request.requestId));
                   },
                   [&](const C::RequestPermission& request) {
                       services_.permissions.request(request.kind, [weak, requestId = request.requestId] {
                           if (auto self = weak.lock()) {
                               self->out.send(HelperToElectron::Permissions::of(
                                   self->services_.permissions.current(), requestId));
                           }
                       });
                   },
                   [&](const C::PlaySound& play) { playSound(play.sound); },
                   [&](const C::Shutdown&) { shutdown(); },
                   [&](const C::SetHotkeys& set) {
                       auto resolved = helper::hotkeys::ResolvedHotkeys::from(set.config);
                       if (!resolved.ok()) {
                           out.send(HelperToElectron::Error{std::nullopt, "badHotkeys",
                                                            resolved.error().description});
                           return;
                       }
                       hotkeys().reconfigure(std::move(resolved).value());
                   },
                   [&](const C::StartCapture& start) { audio().start(start.deviceId); },
                   [&](const C::StopCapture&) { audio().stop(); },
                   [&](const C::ListInputDevices& list) {
                       out.send(HelperToElectron::InputDevices{list.requestId, devices_.all()});
                   },
                   [&](const C::GetContext& c) { notImplemented(C::GetContext::type, c.requestId); },
                   [&](const C::Paste& c) { notImplemented(C::Paste::type, c.requestId); },
                   [&](const C::ReadPasted& c) { notImplemented(C::ReadPasted::type, c.requestId); },
                   [&](const C::StartMeeting& c) { notImplemented(C::StartMeeting::type, c.requestId); },
                   [&](const C::SetMeetingLive&) { notImplemented(C::SetMeetingLive::type, std::nullopt); },
                   [&](const C::StopMeeting& c) { notImplemented(C::StopMeeting::type, c.requestId); },
                   [&](const C::GetBrowserUrl& c) { notImplemented(C::GetBrowserUrl::type, c.requestId); },
               },
               command.value);
}

void Controller::notImplemented(std::string_view type, std::optional<std::string> requestId) {
    out.send(HelperToElectron::Error{std::move(requestId), "notImplemented",
                                     "'" + std::string(type) + "' is not available in this build"});
}

void Controller::playSound(helper::ipc::Sound sound) {
    std::string_view name;
    switch (sound) {
        case helper::ipc::Sound::start:
            name = "Tink";
            break;
        case helper::ipc::Sound::stop:
            name = "Pop";
            break;
        case helper::ipc::Sound::error:
            name = "Basso";
            break;
    }
    // Held until the next sound replaces it, so that it is not released while it plays.
    playing = services_.sounds.soundNamed(name);
    if (playing) {
        playing->play();
    }
}

void Controller::shutdown() {
    Log::write(Log::info, "shutting down");
    hotkeys().stop();
    // A capture in progress is not stopped: it ends with the process.
    audio().cancelPrewarm();
    out.flush();
    services_.exit(0);
}

}  // namespace tolva::app
