/*
 * Defines the commands the host can send, as one variant with a struct for each command. A
 * received object's `type` picks the struct, whose `fields()` then tells the codec which members
 * to read and whether each may be missing. Commands that expect an answer carry a requestId, which
 * the matching event in HelperToElectron repeats. A new command needs its struct, a `type` that no
 * other case uses, and a place in `Value`.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "helper/ipc/Field.hpp"
#include "helper/ipc/HotkeyConfig.hpp"
#include "helper/ipc/PermissionKind.hpp"
#include "helper/ipc/Sound.hpp"

namespace tolva::helper::ipc {

// A command from the host. Each case is a struct whose `type` is its wire name and whose `fields()` list
// its members in the order they are read; the variant's order is the order in which a received `type`
// is matched.
struct ElectronToHelper {
    // The plainest request: a pong event with the same requestId answers it.
    struct Ping {
        static constexpr std::string_view type = "ping";
        std::string requestId;
        bool operator==(const Ping&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &Ping::requestId)}; }
    };
    struct GetPermissions {
        static constexpr std::string_view type = "getPermissions";
        std::string requestId;
        bool operator==(const GetPermissions&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &GetPermissions::requestId)}; }
    };
    struct RequestPermission {
        static constexpr std::string_view type = "requestPermission";
        std::string requestId;
        // The initial value serves only objects made in code. The field is required, so a message
        // without `kind` fails to decode and doesn't fall back to the microphone.
        PermissionKind kind = PermissionKind::microphone;
        bool operator==(const RequestPermission&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &RequestPermission::requestId),
                              field("kind", &RequestPermission::kind)};
        }
    };
    // `config` itself is required, but its members all have defaults: an empty object decodes to
    // "fn", "fn+ctrl", "fn+shift" and 250 ms, while a missing or null `config` fails. Decoding
    // doesn't check the hotkey texts; ResolvedHotkeys::from does.
    struct SetHotkeys {
        static constexpr std::string_view type = "setHotkeys";
        HotkeyConfig config;
        bool operator==(const SetHotkeys&) const = default;
        static constexpr auto fields() { return std::tuple{field("config", &SetHotkeys::config)}; }
    };
    // Has no requestId, and neither do the captureStarted and captureStopped events, so the host
    // can't pair them by id.
    struct StartCapture {
        static constexpr std::string_view type = "startCapture";
        // Absent when the host names no device; an empty string would count as a value.
        std::optional<std::string> deviceId;
        bool operator==(const StartCapture&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("deviceId", &StartCapture::deviceId, Presence::optional)};
        }
    };
    struct StopCapture {
        static constexpr std::string_view type = "stopCapture";
        bool operator==(const StopCapture&) const = default;
        // The empty tuple is still needed: a struct without `fields()` doesn't satisfy WireRecord.
        static constexpr auto fields() { return std::tuple{}; }
    };
    struct ListInputDevices {
        static constexpr std::string_view type = "listInputDevices";
        std::string requestId;
        bool operator==(const ListInputDevices&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &ListInputDevices::requestId)};
        }
    };
    struct GetContext {
        static constexpr std::string_view type = "getContext";
        std::string requestId;
        bool operator==(const GetContext&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &GetContext::requestId)}; }
    };
    struct Paste {
        static constexpr std::string_view type = "paste";
        std::string requestId;
        std::string text;
        bool operator==(const Paste&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &Paste::requestId), field("text", &Paste::text)};
        }
    };
    // Answered by pastedField, whose text may be absent.
    struct ReadPasted {
        static constexpr std::string_view type = "readPasted";
        std::string requestId;
        bool operator==(const ReadPasted&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &ReadPasted::requestId)}; }
    };
    struct PlaySound {
        static constexpr std::string_view type = "playSound";
        Sound sound = Sound::start;
        bool operator==(const PlaySound&) const = default;
        static constexpr auto fields() { return std::tuple{field("sound", &PlaySound::sound)}; }
    };
    // The two ids have different jobs: requestId ties the answer to this command, while meetingId
    // names the meeting and appears again in meetingStarted and meetingStopped.
    struct StartMeeting {
        static constexpr std::string_view type = "startMeeting";
        std::string requestId;
        std::string meetingId;
        std::string dir;
        std::optional<std::string> deviceId;
        // Has three states: absent, false and true. Testing the optional itself only tells whether
        // the host sent the member, so a sent false would pass as true; read the value as well.
        std::optional<bool> live;
        bool operator==(const StartMeeting&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &StartMeeting::requestId),
                              field("meetingId", &StartMeeting::meetingId), field("dir", &StartMeeting::dir),
                              field("deviceId", &StartMeeting::deviceId, Presence::optional),
                              field("live", &StartMeeting::live, Presence::optional)};
        }
    };
    // Names no meeting and no request: `enabled` is all it carries.
    struct SetMeetingLive {
        static constexpr std::string_view type = "setMeetingLive";
        bool enabled = false;
        bool operator==(const SetMeetingLive&) const = default;
        static constexpr auto fields() { return std::tuple{field("enabled", &SetMeetingLive::enabled)}; }
    };
    struct StopMeeting {
        static constexpr std::string_view type = "stopMeeting";
        std::string requestId;
        bool operator==(const StopMeeting&) const = default;
        static constexpr auto fields() { return std::tuple{field("requestId", &StopMeeting::requestId)}; }
    };
    struct GetBrowserUrl {
        static constexpr std::string_view type = "getBrowserUrl";
        std::string requestId;
        // Fixed at 32 bits, whereas the other whole numbers in these messages are 64 bits wide.
        std::int32_t pid = 0;
        bool operator==(const GetBrowserUrl&) const = default;
        static constexpr auto fields() {
            return std::tuple{field("requestId", &GetBrowserUrl::requestId),
                              field("pid", &GetBrowserUrl::pid)};
        }
    };
    struct Shutdown {
        static constexpr std::string_view type = "shutdown";
        bool operator==(const Shutdown&) const = default;
        static constexpr auto fields() { return std::tuple{}; }
    };

    using Value = std::variant<Ping, GetPermissions, RequestPermission, SetHotkeys, StartCapture, StopCapture,
                               ListInputDevices, GetContext, Paste, ReadPasted, PlaySound, StartMeeting,
                               SetMeetingLive, StopMeeting, GetBrowserUrl, Shutdown>;

    // Always holds one of the cases. The constructor below takes away the implicit default
    // constructor, so no command can exist without a case having been chosen.
    Value value;

    // Not explicit, so a case turns into a command where one is expected, as in `ElectronToHelper
    // command = Ping{"7"}`. The constraint rules out types the variant can't be built from, so
    // std::is_constructible and overload resolution answer correctly for them.
    template <class Case>
    requires std::is_constructible_v<Value, Case> ElectronToHelper(Case command)
        : value(std::move(command)) {}

    std::string_view type() const;
    static const std::set<std::string_view>& allTypes();

    // Compares the case first, then its members: Ping{"7"} and GetContext{"7"} differ although
    // both hold only the id "7".
    bool operator==(const ElectronToHelper&) const = default;
};

}  // namespace tolva::helper::ipc
