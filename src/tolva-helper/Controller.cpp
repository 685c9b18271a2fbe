#include "tolva-helper/Controller.hpp"

#include <cmath>

#include "helper/ipc/NDJSON.hpp"
#include "helper/ipc/Version.hpp"
#include "helper/text/WhiteSpace.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::ipc::ElectronToHelper;
using helper::ipc::HelperToElectron;
using helper::ipc::NDJSON;

namespace {

constexpr auto startUpWait = std::chrono::milliseconds(500);
// How long the exit waits for a clipboard manager to copy the helper's clipboard content.
constexpr auto clipboardHandOffBound = std::chrono::milliseconds(500);

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

Controller::Controller(Output& out, Services services)
    : out_(out),
      services_(std::move(services)),
      probe_(services_.permissions, services_.loop),
      hotkeys_(out_, services_.eventTaps, services_.keyPoster.pasteModifier().keycode, pasteProbe_),
      devices_(services_.audioHardware),
      micUsers_(MicUsersMonitor::create(
          out_, {services_.audioHardware, services_.systemInfo, services_.workspace, services_.micUsersQueue,
                 services_.clock, services_.syncOnMicUsersQueue})),
      audio_(AudioCapture::create(out_,
                                  {services_.loop, services_.audioEngines, devices_, services_.permissions})),
      sounds_(services_.sounds),
      permissions_(PermissionWatch::create(out_, probe_, hotkeys_, services_.loop)),
      ax_(services_.accessibility, services_.workspace),
      web_(services_.accessibility, services_.ownPid),
      browserUrl_(ax_, services_.clock, services_.ownPid),
      context_(ax_, web_, browserUrl_),
      keystrokes_(services_.keyPoster, services_.keyLayout, pasteProbe_, services_.loop),
      paster_({ax_, web_, services_.pasteboard, keystrokes_, pasteProbe_, services_.permissions,
               services_.keyPoster, services_.clock, services_.loop}),
      processes_(services_.audioHardware, services_.systemInfo),
      meeting_(MeetingRecorder::create(
          out_, {services_.audioHardware, services_.processTaps, services_.fileEncoder, services_.permissions,
                 devices_, processes_, services_.meetingQueue, services_.runOnMeetingQueue,
                 services_.systemAudioUnsupported})) {}

std::shared_ptr<Controller> Controller::create(Output& out, Services services) {
    auto controller = std::shared_ptr<Controller>(new Controller(out, std::move(services)));
    std::weak_ptr<Controller> weak = controller;
    controller->hotkeys_.setOnAction([weak](helper::ipc::HotkeyAction action) {
        if (auto self = weak.lock()) {
            self->onHotkeyAction(action);
        }
    });
    return controller;
}

void Controller::start() {
    out_.send(
        HelperToElectron::Ready{helper::ipc::ipcProtocolVersion, std::string(helper::ipc::helperVersion)});
    // Bounded, once, before any input is read: a service that has not answered by then is reported as it
    // stands and its change later by the poll (the microphone users by their monitor). The audio
    // processes first, so that the first list of microphone users is the real one.
    const auto deadline = std::chrono::steady_clock::now() + startUpWait;
    services_.audioHardware.waitForFirstAnswer(deadline);
    services_.workspace.waitForFirstAnswer(deadline);
    micUsers_->start();
    services_.accessibility.waitForFirstAnswer(deadline);
    services_.permissions.waitForFirstAnswer(deadline);
    permissions_->start();
}

void Controller::handle(std::string_view line) {
    auto trimmed = helper::text::trimWhiteSpace(line);
    if (trimmed.empty()) {
        return;
    }
    auto command = NDJSON::decodeLine(trimmed);
    if (!command.ok()) {
        out_.send(
            HelperToElectron::Error{NDJSON::requestId(trimmed), "badMessage", command.error().description});
        return;
    }
    carryOut(command.value());
}

void Controller::handleTooLong(std::size_t maxBytes) {
    out_.send(HelperToElectron::Error{std::nullopt, "badMessage",
                                      "line longer than " + std::to_string(maxBytes) + " bytes"});
}

void Controller::carryOut(const ElectronToHelper& command) {
    using C = ElectronToHelper;
    std::visit(Overloaded{
                   [&](const C::Ping& c) { out_.send(HelperToElectron::Pong{c.requestId}); },
                   [&](const C::GetPermissions& c) { permissions_->answer(c.requestId); },
                   [&](const C::RequestPermission& c) { permissions_->request(c.kind, c.requestId); },
                   [&](const C::SetHotkeys& c) { hotkeys_.configure(c.config); },
                   [&](const C::StartCapture& c) { audio_->start(c.deviceId); },
                   [&](const C::StopCapture&) { audio_->stop(); },
                   [&](const C::ListInputDevices& c) {
                       out_.send(HelperToElectron::InputDevices{c.requestId, devices_.all()});
                   },
                   [&](const C::GetContext& c) {
                       out_.send(HelperToElectron::Context{c.requestId, context_.capture()});
                   },
                   [&](const C::Paste& c) {
                       // The paster is a member: its completions never outlive the controller.
                       paster_.enqueue(
                           c.text, [&out = out_, requestId = c.requestId](auto outcome, bool verified) {
                               out.send(HelperToElectron::PasteResult{requestId, outcome, verified});
                           });
                   },
                   [&](const C::ReadPasted& c) {
                       out_.send(HelperToElectron::PastedField{c.requestId, paster_.readLastTarget()});
                   },
                   [&](const C::PlaySound& c) { sounds_.play(c.sound); },
                   [&](const C::StartMeeting& c) {
                       meeting_->start(c.requestId, c.meetingId, c.dir, c.deviceId, c.live.value_or(false));
                   },
                   [&](const C::SetMeetingLive& c) { meeting_->setLive(c.enabled); },
                   [&](const C::StopMeeting& c) { meeting_->stop(c.requestId); },
                   [&](const C::GetBrowserUrl& c) {
                       // Output outlives the controller, whose destruction stops the browser-URL queue.
                       browserUrl_.frontTab(c.pid, [&out = out_, requestId = c.requestId](auto url) {
                           out.send(HelperToElectron::BrowserUrl{requestId, std::move(url)});
                       });
                   },
                   [&](const C::Shutdown&) { shutdown(); },
               },
               command.value);
}

void Controller::onHotkeyAction(helper::ipc::HotkeyAction action) {
    using helper::ipc::HotkeyAction;
    // Wall-clock milliseconds, rounded half away from zero to a whole number.
    const double atMs = std::round(services_.clock.wallSeconds() * 1000.0);
    out_.send(HelperToElectron::Hotkey{action, atMs});
    // The microphone warms only after the host has the hotkey.
    switch (action) {
        case HotkeyAction::pttDown:
        case HotkeyAction::handsFreeStart:
        case HotkeyAction::commandDown:
        case HotkeyAction::promptDown:
            audio_->prewarm();
            break;
        case HotkeyAction::cancel:
            audio_->cancelPrewarm();
            break;
        default:
            break;
    }
}

void Controller::shutdown() {
    Log::write(Log::info, "shutting down");
    hotkeys_.stop();
    // A capture in progress is not stopped: it ends with the process.
    audio_->cancelPrewarm();
    // Waits for the recorder's queue, so a running meeting's final events are queued before the flush.
    meeting_->shutdown();
    // The user's clipboard back before the helper's content is handed on, so that a clipboard manager
    // keeps the user's copy rather than the pasted text.
    paster_.restoreNow();
    switch (services_.pasteboard.handOff(clipboardHandOffBound)) {
        case platform::Pasteboard::HandOff::nothingHeld:
            break;
        case platform::Pasteboard::HandOff::handedOver:
            Log::write(Log::info, "clipboard handed to the clipboard manager");
            break;
        case platform::Pasteboard::HandOff::noManager:
            Log::write(Log::info, "no clipboard manager running: the clipboard empties as the helper exits");
            break;
        case platform::Pasteboard::HandOff::failed:
            Log::write(Log::error, "the clipboard manager took no copy of the clipboard in time");
            break;
    }
    out_.flush();
    services_.exit(0);
}

}  // namespace tolva::app
