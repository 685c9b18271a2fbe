// The helper's entry: picks the Linux backend, wires the objects together, sends the start-up events and
// runs the main loop until the process exits through `shutdown` or a failed write to standard output.

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/Clock.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/linux/AtspiAccessibility.hpp"
#include "platform/linux/CanberraSoundPlayer.hpp"
#include "platform/linux/FfmpegAudioFileEncoder.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/HeldKeys.hpp"
#include "platform/linux/LinuxPermissionServices.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/ProcSystemInfo.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseProcessTaps.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/X11Pasteboard.hpp"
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
    platform::linuxdesktop::HeldKeys heldKeys;
    platform::linuxdesktop::XInputEventTaps eventTaps(loop, postedKeys, heldKeys, x11, keyLayout);
    platform::linuxdesktop::XTestKeyPoster keyPoster(postedKeys, heldKeys, x11, keyLayout);
    platform::linuxdesktop::PulseAudioHardware audioHardware(pulse);
    platform::linuxdesktop::PulseAudioEngines audioEngines(pulse, audioHardware);
    platform::linuxdesktop::PulseProcessTaps processTaps(pulse, audioHardware);
    platform::linuxdesktop::FfmpegAudioFileEncoder fileEncoder;
    platform::linuxdesktop::ProcSystemInfo systemInfo;
    platform::SerialQueue meetingQueue("tolva.helper.meeting");

    platform::linuxdesktop::X11Pasteboard pasteboard(x11, loop);
    platform::linuxdesktop::AtspiAccessibility accessibility(permissionServices.accessibilityBus());

    // Its delays run on the steady clock, which is CLOCK_MONOTONIC like `clock`.
    platform::SerialQueue micUsersQueue("tolva.helper.micusers");

    app::Output output;
    // Every object here lives until the process exits with _exit, so nothing is torn down under a
    // thread that still uses it.
    // A sound server that serves the PulseAudio API can always record a sink's monitor, so system audio
    // is never unsupported here: a missing server or sink makes the tap fail instead.
    auto controller = app::Controller::create(
        output, {loop,
                 clock,
                 permissionServices,
                 sounds,
                 eventTaps,
                 keyPoster,
                 keyLayout,
                 pasteboard,
                 audioHardware,
                 audioEngines,
                 accessibility,
                 workspace,
                 systemInfo,
                 micUsersQueue,
                 [&micUsersQueue](platform::Task task) { micUsersQueue.sync(std::move(task)); },
                 processTaps,
                 fileEncoder,
                 meetingQueue,
                 [&meetingQueue](platform::Task task) { meetingQueue.sync(std::move(task)); },
                 std::nullopt,
                 static_cast<std::int32_t>(::getpid()),
                 [](int status) {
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
