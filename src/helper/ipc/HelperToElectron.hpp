/*
 * Defines the events sent to the host, as one variant with a struct for each event. Some answer a
 * command and repeat its requestId; others, such as hotkey, audio and micUsers, carry none and
 * stand by themselves. Where requestId is optional, the same event can serve both purposes, and
 * the member is left out of the JSON when there is no request to name. The order in `fields()`
 * doesn't show on the wire, but a member missing from it is never sent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "helper/ipc/AppContext.hpp"
#include "helper/ipc/CaptureStopReason.hpp"
#include "helper/ipc/Field.hpp"
#include "helper/ipc/HotkeyAction.hpp"
#include "helper/ipc/InputDevice.hpp"
#include "helper/ipc/MeetingChannel.hpp"
#include "helper/ipc/MeetingFile.hpp"
#include "helper/ipc/MeetingStopReason.hpp"
#include "helper/ipc/MeetingSystemAudio.hpp"
#include "helper/ipc/MicUser.hpp"
#include "helper/ipc/PasteOutcome.hpp"
#include "helper/ipc/PermissionState.hpp"
#include "helper/ipc/Permissions.hpp"

namespace tolva::helper::ipc {

// An event for the host. Each case is a struct whose `type` is its wire name and whose `fields()` list
// its members; on the wire every object's members appear in ascending name order.
struct HelperToElectron {
    // Listed with protocolVersion first, yet written with helperVersion first, because the codec
    // sorts by name.
    struct Ready {
        static constexpr std::string_view type = "ready";
        // Stays 0 unless the sender sets it; nothing here supplies the current version.
        std::int64_t protocolVersion = 0;
        std::string helperVersion;
        bool operator==(const Ready&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("protocolVersion", &Ready::protocolVersion),
                              field("helperVersion", &Ready::helperVersion)};
        }
    };
    // Its requestId is required, as in ping, so a pong can't be sent without naming the ping it
    // answers.
    struct Pong {
        static constexpr std::string_view type = "pong";
        std::string requestId;
        bool operator==(const Pong&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &Pong::requestId)}; }
    };
    // The three states travel as members of the event itself, not as a nested object.
    struct Permissions {
        static constexpr std::string_view type = "permissions";
        std::optional<std::string> requestId;
        // These three starting values show only in an event filled by hand, since of() replaces
        // them all.
        PermissionState microphone = PermissionState::notDetermined;
        PermissionState accessibility = PermissionState::denied;
        PermissionState inputMonitoring = PermissionState::notDetermined;
        bool operator==(const Permissions&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &Permissions::requestId, Presence::optional),
                              field("microphone", &Permissions::microphone),
                              field("accessibility", &Permissions::accessibility),
                              field("inputMonitoring", &Permissions::inputMonitoring)};
        }
        // Inside this struct the plain name Permissions means the event, so the record needs its
        // ipc:: prefix. The braces fill the members by position, and the three states share one
        // type: reordering the members without changing this line would swap states and still
        // compile. Without a requestId the event goes out as a report that no request asked for.
        static Permissions of(const ipc::Permissions& states, std::optional<std::string> requestId = {}) {
            return {std::move(requestId), states.microphone, states.accessibility, states.inputMonitoring};
        }
    };
    // Tells the host what a hotkey did, not which keys were pressed: the action travels as its
    // string from EnumNames, such as "pttDown".
    struct Hotkey {
        static constexpr std::string_view type = "hotkey";
        HotkeyAction action = HotkeyAction::pttDown;
        // A double, so fractions of a millisecond survive.
        double atMs = 0;
        bool operator==(const Hotkey&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("action", &Hotkey::action), field("atMs", &Hotkey::atMs)};
        }
    };
    // Gives the device by name, whereas startCapture chooses it by id, so the two strings aren't
    // meant to be compared.
    struct CaptureStarted {
        static constexpr std::string_view type = "captureStarted";
        std::int64_t sampleRate = 0;
        std::string deviceName;
        bool operator==(const CaptureStarted&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("sampleRate", &CaptureStarted::sampleRate),
                              field("deviceName", &CaptureStarted::deviceName)};
        }
    };
    struct Audio {
        static constexpr std::string_view type = "audio";
        // Nothing in the struct advances the number; the sender has to set it on each event, or
        // they all go out as 0.
        std::int64_t seq = 0;
        std::string data;
        bool operator==(const Audio&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("seq", &Audio::seq), field("data", &Audio::data)};
        }
    };
    struct AudioLevel {
        static constexpr std::string_view type = "audioLevel";
        double level = 0;
        bool operator==(const AudioLevel&) const = default;
        static constexpr auto fields() { return std::tuple{field("level", &AudioLevel::level)}; }
    };
    struct CaptureStopped {
        static constexpr std::string_view type = "captureStopped";
        // Has to be set when a capture ends for another reason, since an untouched event says the
        // host requested the stop.
        CaptureStopReason reason = CaptureStopReason::requested;
        bool operator==(const CaptureStopped&) const = default;
        static constexpr auto fields() { return std::tuple{field("reason", &CaptureStopped::reason)}; }
    };
    struct InputDevices {
        static constexpr std::string_view type = "inputDevices";
        std::string requestId;
        // Required, so an empty vector is still written, as an empty list. The host can then tell
        // that no devices were found from a malformed answer.
        std::vector<InputDevice> devices;
        bool operator==(const InputDevices&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &InputDevices::requestId),
                              field("devices", &InputDevices::devices)};
        }
    };
    struct Context {
        static constexpr std::string_view type = "context";
        std::string requestId;
        // Sent as a nested object with its own `fields()`, unlike the states of the permissions
        // event, which lie flat beside requestId.
        AppContext context;
        bool operator==(const Context&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &Context::requestId), field("context", &Context::context)};
        }
    };
    struct PasteResult {
        static constexpr std::string_view type = "pasteResult";
        std::string requestId;
        // Starts from the pessimistic answer: a result that nobody filled in reports a failed,
        // unverified paste and never a success.
        PasteOutcome outcome = PasteOutcome::failed;
        bool verified = false;
        bool operator==(const PasteResult&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &PasteResult::requestId),
                              field("outcome", &PasteResult::outcome),
                              field("verified", &PasteResult::verified)};
        }
    };
    struct PastedField {
        static constexpr std::string_view type = "pastedField";
        std::string requestId;
        // No value and an empty string tell the host different things: the first leaves `text` out
        // of the answer, the second sends it as "".
        std::optional<std::string> text;
        bool operator==(const PastedField&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &PastedField::requestId),
                              field("text", &PastedField::text, Presence::optional)};
        }
    };
    // Answers startMeeting and repeats its meetingId beside the requestId.
    struct MeetingStarted {
        static constexpr std::string_view type = "meetingStarted";
        std::string requestId;
        std::string meetingId;
        std::string micDeviceName;
        // Starts as ok, so trouble with system audio has to be set explicitly. The type doesn't
        // link it to systemMessage: whoever sets one must see to the other.
        MeetingSystemAudio system = MeetingSystemAudio::ok;
        std::optional<std::string> systemMessage;
        bool operator==(const MeetingStarted&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &MeetingStarted::requestId),
                              field("meetingId", &MeetingStarted::meetingId),
                              field("micDeviceName", &MeetingStarted::micDeviceName),
                              field("system", &MeetingStarted::system),
                              field("systemMessage", &MeetingStarted::systemMessage, Presence::optional)};
        }
    };
    // One event type serves every channel, so the receiver must look at `channel` before it joins
    // chunks together. It starts as mic, and a sender for another channel has to change it.
    struct MeetingAudio {
        static constexpr std::string_view type = "meetingAudio";
        MeetingChannel channel = MeetingChannel::mic;
        std::int64_t seq = 0;
        std::int64_t startMs = 0;
        std::string data;
        bool operator==(const MeetingAudio&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("channel", &MeetingAudio::channel), field("seq", &MeetingAudio::seq),
                              field("startMs", &MeetingAudio::startMs), field("data", &MeetingAudio::data)};
        }
    };
    // Both levels travel together and are always written; a channel that was never set reads as 0.
    struct MeetingLevel {
        static constexpr std::string_view type = "meetingLevel";
        double mic = 0;
        double system = 0;
        bool operator==(const MeetingLevel&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("mic", &MeetingLevel::mic), field("system", &MeetingLevel::system)};
        }
    };
    struct MeetingStopped {
        static constexpr std::string_view type = "meetingStopped";
        // Optional here although stopMeeting requires one, so the event can also announce an end
        // that no command asked for.
        std::optional<std::string> requestId;
        std::string meetingId;
        MeetingStopReason reason = MeetingStopReason::requested;
        std::int64_t durationMs = 0;
        // Always written, even when empty, so the host can read the list without testing for it.
        std::vector<MeetingFile> files;
        bool operator==(const MeetingStopped&) const = default;
        static constexpr auto fields() {
            return std::tuple{
                field("requestId", &MeetingStopped::requestId, Presence::optional),
                field("meetingId", &MeetingStopped::meetingId), field("reason", &MeetingStopped::reason),
                field("durationMs", &MeetingStopped::durationMs), field("files", &MeetingStopped::files)};
        }
    };
    // Has no requestId, and no command in ElectronToHelper asks for it by name; the host has to
    // accept it at any time.
    struct MicUsers {
        static constexpr std::string_view type = "micUsers";
        std::vector<MicUser> apps;
        bool operator==(const MicUsers&) const = default;
        static constexpr auto fields() { return std::tuple{field("apps", &MicUsers::apps)}; }
    };
    struct BrowserUrl {
        static constexpr std::string_view type = "browserUrl";
        std::string requestId;
        // Absent when there is no address to give. The answer still goes out with its requestId,
        // so the host's request doesn't stay open.
        std::optional<std::string> url;
        bool operator==(const BrowserUrl&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &BrowserUrl::requestId),
                              field("url", &BrowserUrl::url, Presence::optional)};
        }
    };
    struct Error {
        static constexpr std::string_view type = "error";
        // Present when the error belongs to one command, absent when it concerns none in
        // particular.
        std::optional<std::string> requestId;
        // A plain string and not a WireEnum, so the compiler doesn't catch a misspelt code.
        std::string code;
        std::string message;
        bool operator==(const Error&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &Error::requestId, Presence::optional),
                              field("code", &Error::code), field("message", &Error::message)};
        }
    };

    using Value =
        std::variant<Ready, Pong, Permissions, Hotkey, CaptureStarted, Audio, AudioLevel, CaptureStopped,
                     InputDevices, Context, PasteResult, PastedField, MeetingStarted, MeetingAudio,
                     MeetingLevel, MeetingStopped, MicUsers, BrowserUrl, Error>;

    // Set from the constructor's argument, so an event has a case from the start; changing a
    // case's members later goes through std::get or std::visit.
    Value value;

    // Takes the case by value and moves it in, so an event built from a temporary doesn't copy its
    // audio data or lists. Being implicit, it lets a function that returns HelperToElectron simply
    // return a case.
    template <class Case>
    requires std::is_constructible_v<Value, Case> HelperToElectron(Case event) : value(std::move(event)) {}

    std::string_view type() const;
    static const std::set<std::string_view>& allTypes();

    // Levels and times compare as exact doubles: 0.1 + 0.2 doesn't equal 0.3 here, and an event
    // holding a NaN isn't equal to itself.
    bool operator==(const HelperToElectron&) const = default;
};

}  // namespace tolva::helper::ipc
