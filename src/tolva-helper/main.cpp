// The helper's entry: picks the Linux backend, wires the objects together, sends the start-up events and
// runs the main loop until the process exits through `shutdown` or a failed write to standard output.

#include <unistd.h>

#include <csignal>

#include "platform/Clock.hpp"
#include "platform/linux/CanberraSoundPlayer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/LinuxPermissionServices.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/XInputAccess.hpp"
#include "platform/linux/XInputEventTaps.hpp"
#include "platform/linux/XTestKeyPoster.hpp"
#include "platform/linux/XkbKeyLayout.hpp"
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
    platform::linuxdesktop::X11Connector x11;
    platform::linuxdesktop::XkbKeyLayout keyLayout(x11);
    platform::linuxdesktop::XInputAccess inputAccess(x11);
    platform::linuxdesktop::LinuxPermissionServices permissionServices(pulse, inputAccess);
    platform::linuxdesktop::CanberraSoundPlayer sounds;
    platform::linuxdesktop::PostedKeys postedKeys;
    platform::linuxdesktop::XInputEventTaps eventTaps(loop, postedKeys, x11, keyLayout);
    platform::linuxdesktop::XTestKeyPoster keyPoster(postedKeys, x11);
    platform::linuxdesktop::PulseAudioHardware audioHardware(pulse);
    platform::linuxdesktop::PulseAudioEngines audioEngines(pulse, audioHardware);
    app::PermissionsProbe permissions(permissionServices, loop);

    app::Output output;
    // Every object here lives until the process exits with _exit, so nothing is torn down under a
    // thread that still uses it.
    auto controller =
        app::Controller::create(output, {loop, clock, permissions, sounds, eventTaps, keyPoster,
                                         audioHardware, audioEngines, [](int status) { ::_exit(status); }});
    // The first permissions are right when the display answers promptly; a display that does not is
    // "not available" now and reported when it answers.
    inputAccess.waitForFirstAnswer(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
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
