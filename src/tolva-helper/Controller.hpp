#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "helper/ipc/ElectronToHelper.hpp"
#include "helper/ipc/Permissions.hpp"
#include "platform/AudioEngine.hpp"
#include "platform/AudioHardware.hpp"
#include "platform/Clock.hpp"
#include "platform/EventTap.hpp"
#include "platform/KeyPoster.hpp"
#include "platform/MainLoop.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/Timer.hpp"
#include "tolva-helper/AudioCapture.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PasteProbe.hpp"
#include "tolva-helper/PermissionsProbe.hpp"

namespace tolva::app {

// Turns each input line into a command and carries it out, answers the simple queries itself, polls the
// permissions once a second (re-installing the keyboard tap when they allow it again), reports hotkey
// actions, and performs the orderly shutdown. Everything here runs on the main loop.
class Controller : public std::enable_shared_from_this<Controller> {
  public:
    struct Services {
        platform::MainLoop& loop;
        platform::Clock& clock;
        PermissionsProbe& permissions;
        platform::SoundPlayer& sounds;
        platform::EventTaps& eventTaps;
        platform::KeyPoster& keyPoster;
        platform::AudioHardware& audioHardware;
        platform::AudioEngines& audioEngines;
        // Ends the process with the given status; only returns in tests.
        std::function<void(int status)> exit;
    };

    static std::shared_ptr<Controller> create(Output& out, Services services);

    // Sends the start-up events and schedules the permission poll.
    void start();
    // One input line, its terminator already removed.
    void handle(std::string_view line);
    // Stops the components, writes every queued event and exits with status 0.
    void shutdown();

  private:
    Controller(Output& output, Services services)
        : out(output), services_(std::move(services)), devices_(services_.audioHardware) {}

    void poll();
    // Reports once that the tap is missing or cannot listen, until a start succeeds with permissions that
    // allow it.
    void applyTapRule(bool started, const helper::ipc::Permissions& before);
    void onHotkeyAction(helper::ipc::HotkeyAction action);
    // Created on first use and kept until exit.
    HotkeyMonitor& hotkeys();
    AudioCapture& audio();
    void carryOut(const helper::ipc::ElectronToHelper& command);
    void playSound(helper::ipc::Sound sound);
    // Commands whose component this build does not have yet.
    void notImplemented(std::string_view type, std::optional<std::string> requestId);

    Output& out;
    Services services_;
    AudioDevices devices_;
    std::unique_ptr<HotkeyMonitor> hotkeys_;
    std::shared_ptr<AudioCapture> audio_;
    std::optional<helper::ipc::Permissions> lastPermissions;
    platform::Timer pollTimer;
    std::unique_ptr<platform::SystemSound> playing;
    bool reportedTapFailure = false;
    PasteProbe pasteProbe_;
};

}  // namespace tolva::app
