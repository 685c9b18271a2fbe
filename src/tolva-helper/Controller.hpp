#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "helper/ipc/ElectronToHelper.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AudioEngine.hpp"
#include "platform/AudioFileEncoder.hpp"
#include "platform/AudioHardware.hpp"
#include "platform/AudioProcessTap.hpp"
#include "platform/Clock.hpp"
#include "platform/EventTap.hpp"
#include "platform/KeyPoster.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PermissionServices.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/SystemInfo.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/Workspace.hpp"
#include "tolva-helper/AX.hpp"
#include "tolva-helper/AudioCapture.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/BrowserURL.hpp"
#include "tolva-helper/ContextReader.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Keystrokes.hpp"
#include "tolva-helper/MeetingRecorder.hpp"
#include "tolva-helper/MicUsersMonitor.hpp"
#include "tolva-helper/Output.hpp"
#include "tolva-helper/PasteProbe.hpp"
#include "tolva-helper/Paster.hpp"
#include "tolva-helper/PermissionWatch.hpp"
#include "tolva-helper/PermissionsProbe.hpp"
#include "tolva-helper/SoundFeedback.hpp"
#include "tolva-helper/WebAccessibility.hpp"

namespace tolva::app {

// Owns every component, built eagerly in dependency order (the order of the members below) and destroyed in
// reverse. It decodes each input line and hands the command to the component that answers it, one line per
// command; it holds only the rules that join components (a dictation hotkey warms the microphone) and the
// order of the shutdown. Everything here runs on the main loop.
class Controller : public std::enable_shared_from_this<Controller> {
  public:
    // The platform's seams, which main builds and keeps for as long as the controller lives.
    struct Services {
        platform::MainLoop& loop;
        platform::Clock& clock;
        platform::PermissionServices& permissions;
        platform::SoundPlayer& sounds;
        platform::EventTaps& eventTaps;
        platform::KeyPoster& keyPoster;
        platform::KeyLayout& keyLayout;
        platform::Pasteboard& pasteboard;
        platform::AudioHardware& audioHardware;
        platform::AudioEngines& audioEngines;
        platform::Accessibility& accessibility;
        platform::Workspace& workspace;
        platform::SystemInfo& systemInfo;
        // The microphone-users monitor's queue "tolva.helper.micusers" (its delays on `clock`) and a way to
        // run a task there and wait for it.
        platform::TaskRunner& micUsersQueue;
        std::function<void(platform::Task)> syncOnMicUsersQueue;
        platform::AudioProcessTap& processTaps;
        platform::AudioFileEncoder& fileEncoder;
        // The meeting recorder's serial queue and a way to run a task there and wait for it.
        platform::TaskRunner& meetingQueue;
        std::function<void(platform::Task)> runOnMeetingQueue;
        // Why this system cannot record what it plays; absent where it can.
        std::optional<std::string> systemAudioUnsupported;
        // The helper's own process, which is never asked for its accessibility tree or its URL.
        std::int32_t ownPid;
        // Ends the process with the given status; only returns in tests.
        std::function<void(int status)> exit;
    };

    static std::shared_ptr<Controller> create(Output& out, Services services);

    // Sends the start-up events, installs the keyboard tap and starts the permission poll.
    void start();
    // One input line, its terminator already removed.
    void handle(std::string_view line);
    // A line longer than `maxBytes`, dropped unread.
    void handleTooLong(std::size_t maxBytes);
    // Stops the components in order, writes every queued event and exits with status 0.
    void shutdown();

  private:
    Controller(Output& out, Services services);

    void carryOut(const helper::ipc::ElectronToHelper& command);
    void onHotkeyAction(helper::ipc::HotkeyAction action);

    Output& out_;
    Services services_;
    PermissionsProbe probe_;
    PasteProbe pasteProbe_;
    HotkeyMonitor hotkeys_;
    AudioDevices devices_;
    std::shared_ptr<MicUsersMonitor> micUsers_;
    std::shared_ptr<AudioCapture> audio_;
    SoundFeedback sounds_;
    std::shared_ptr<PermissionWatch> permissions_;
    AX ax_;
    WebAccessibility web_;
    BrowserURL browserUrl_;
    ContextReader context_;
    Keystrokes keystrokes_;
    Paster paster_;
    AudioProcesses processes_;
    std::shared_ptr<MeetingRecorder> meeting_;
};

}  // namespace tolva::app
