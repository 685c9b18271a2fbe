#include "tolva-helper/Controller.hpp"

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
    lastPermissions = permissions;
    out.send(HelperToElectron::Permissions::of(permissions));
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
    std::visit(
        Overloaded{
            [&](const C::Ping& ping) { out.send(HelperToElectron::Pong{ping.requestId}); },
            [&](const C::GetPermissions& request) {
                out.send(
                    HelperToElectron::Permissions::of(services_.permissions.current(), request.requestId));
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
            [&](const C::SetHotkeys&) { notImplemented(C::SetHotkeys::type, std::nullopt); },
            [&](const C::StartCapture&) { notImplemented(C::StartCapture::type, std::nullopt); },
            [&](const C::StopCapture&) { notImplemented(C::StopCapture::type, std::nullopt); },
            [&](const C::ListInputDevices& c) { notImplemented(C::ListInputDevices::type, c.requestId); },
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
    out.flush();
    services_.exit(0);
}

}  // namespace tolva::app
