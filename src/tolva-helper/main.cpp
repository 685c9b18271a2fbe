// The helper's entry: picks the Linux backend, wires the objects together, sends the start-up events and
// runs the main loop until the process exits through `shutdown` or a failed write to standard output.

#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/Clock.hpp"
#include "platform/linux/CanberraSoundPlayer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/LinuxPermissionServices.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/XInputEventTaps.hpp"
#include "platform/linux/XTestKeyPoster.hpp"
#include "tolva-helper/Controller.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PermissionsProbe.hpp"
#include "tolva-helper/StdinReader.hpp"

int main() {
    using namespace tolva;

    // A closed standard output must surface as a write error in Output, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A Linux process has no dock or menu bar to stay out of: being a background application needs nothing.

    platform::SystemClock clock;
    platform::linuxdesktop::GLibMainLoop loop;
    platform::linuxdesktop::PulseContext pulse;
    platform::linuxdesktop::LinuxPermissionServices permissionServices(pulse);
    platform::linuxdesktop::CanberraSoundPlayer sounds;
    platform::linuxdesktop::PostedKeys postedKeys;
    platform::linuxdesktop::XInputEventTaps eventTaps(loop, postedKeys);
    platform::linuxdesktop::XTestKeyPoster keyPoster(postedKeys);
    platform::linuxdesktop::PulseAudioHardware audioHardware(pulse);
    platform::linuxdesktop::PulseAudioEngines audioEngines(pulse, audioHardware);
    app::PermissionsProbe permissions(permissionServices, loop);

    app::Output output;
    // Every object here lives until the process exits with _exit, so nothing is torn down under a
    // thread that still uses it.
    auto controller =
        app::Controller::create(output, {loop, clock, permissions, sounds, eventTaps, keyPoster,
                                         audioHardware, audioEngines, [](int status) { ::_exit(status); }});
    // NOTE: the sound server's first answers, at most 0.5 s, so that the first events (the permissions,
    // a device list asked for at once) are right when it is healthy; one that has not answered by then
    // reports later through its kept-current state.
    const auto firstAnswers = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    audioHardware.waitForFirstAnswer(firstAnswers);
    permissionServices.microphone().waitForFirstAnswer(firstAnswers);
    controller->start();

    app::StdinReader reader(
        STDIN_FILENO, loop, [&controller](const std::string& line) { controller->handle(line); },
        [&controller] {
            app::Log::write(app::Log::info, "stdin closed");
            controller->shutdown();
        });
    reader.start();

    loop.run();
    return 0;
}
