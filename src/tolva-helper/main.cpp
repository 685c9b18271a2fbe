// The helper's entry: picks the Linux backend, wires the objects together, sends the start-up events and
// runs the main loop until the process exits through `shutdown` or a failed write to standard output.

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/Accessibility.hpp"
#include "platform/Clock.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/CanberraSoundPlayer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/LinuxPermissionServices.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/X11Workspace.hpp"
#include "platform/linux/XInputAccess.hpp"
#include "platform/linux/XInputEventTaps.hpp"
#include "platform/linux/XTestKeyPoster.hpp"
#include "platform/linux/XkbKeyLayout.hpp"
#include "tolva-helper/Controller.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/StdinReader.hpp"

namespace {

// Stand-ins until the AT-SPI accessibility backend and the X11 workspace backend are merged; the lead
// replaces both with the real ones. They answer every call as a desktop without those services would: no
// accessibility answer, no application, no secure keyboard entry.
class UnavailableAccessibility final : public tolva::platform::Accessibility {
  public:
    using AXElementRef = tolva::platform::AXElementRef;
    using AXError = tolva::platform::AXError;
    AXElementRef systemWide() override { return element_; }
    AXElementRef application(std::int32_t) override { return element_; }
    tolva::platform::AXResult copyAttributeValue(const AXElementRef&, std::string_view) override {
        return {AXError::cannotComplete, std::nullopt};
    }
    tolva::platform::AXResult copyParameterizedAttributeValue(const AXElementRef&, std::string_view,
                                                              const tolva::platform::AXValue&) override {
        return {AXError::cannotComplete, std::nullopt};
    }
    AXError isAttributeSettable(const AXElementRef&, std::string_view, bool&) override {
        return AXError::cannotComplete;
    }
    AXError setAttributeValue(const AXElementRef&, std::string_view,
                              const tolva::platform::AXValue&) override {
        return AXError::cannotComplete;
    }
    AXError pid(const AXElementRef&, std::int32_t&) override { return AXError::cannotComplete; }
    AXError setMessagingTimeout(const AXElementRef&, double) override { return AXError::cannotComplete; }

  private:
    AXElementRef element_ = std::make_shared<tolva::platform::AXElement>();
};

}  // namespace

int main() {
    using namespace tolva;

    // Before anything opens a descriptor: a closed standard descriptor must not be taken by something
    // else (an event written into an eventfd).
    platform::reserveStandardDescriptors();
    // A closed standard output must surface as a write error in Output, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A Linux process has no dock or menu bar to stay out of: being a background application needs nothing.

    // First, so that every later log line goes through it and none waits for standard error.
    app::LogWriter logWriter;
    app::Log::install(&logWriter);

    platform::SystemClock clock;
    platform::linuxdesktop::GLibMainLoop loop;
    platform::linuxdesktop::PulseContext pulse;
    platform::linuxdesktop::X11Connector x11;
    platform::linuxdesktop::X11Workspace workspace(x11);
    platform::linuxdesktop::XkbKeyLayout keyLayout(x11);
    platform::linuxdesktop::XInputAccess inputAccess(x11);
    platform::linuxdesktop::LinuxPermissionServices permissionServices(pulse, inputAccess);
    platform::linuxdesktop::CanberraSoundPlayer sounds;
    platform::linuxdesktop::PostedKeys postedKeys;
    platform::linuxdesktop::XInputEventTaps eventTaps(loop, postedKeys, x11, keyLayout);
    platform::linuxdesktop::XTestKeyPoster keyPoster(postedKeys, x11);
    platform::linuxdesktop::PulseAudioHardware audioHardware(pulse);
    platform::linuxdesktop::PulseAudioEngines audioEngines(pulse, audioHardware);

    UnavailableAccessibility accessibility;  // the lead's to replace with the AT-SPI backend

    app::Output output;
    // Every object here lives until the process exits with _exit, so nothing is torn down under a
    // thread that still uses it.
    auto controller = app::Controller::create(
        output, {loop, clock, permissionServices, sounds, eventTaps, keyPoster, audioHardware, audioEngines,
                 accessibility, workspace, static_cast<std::int32_t>(::getpid()), [](int status) {
                     (void)app::Log::flush(std::chrono::milliseconds(200));
                     ::_exit(status);
                 }});
    controller->start();
    // After the start's bounded wait for the services' first answers: say which are missing and why.
    for (const auto& missing : permissionServices.missingServices()) {
        app::Log::write(app::Log::error, missing);
    }

    app::StdinReader reader(
        STDIN_FILENO, loop, [&controller](const std::string& line) { controller->handle(line); },
        [&controller] { controller->handleTooLong(app::StdinReader::maxLineBytes); },
        [&controller] {
            app::Log::write(app::Log::info, "stdin closed");
            controller->shutdown();
        });
    reader.start();

    loop.run();
    return 0;
}
