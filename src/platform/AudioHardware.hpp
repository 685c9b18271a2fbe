#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The audio hardware as an object-property model: objects (the system object, devices, process objects)
// carry properties addressed by (selector, scope, element) and read as bytes or strings. Selectors and
// scopes are four-character codes. A status of 0 is success; anything else is a failure: either one of
// the four-character codes below, which callers compare against, or the backend's own error code, whose
// words `statusText` gives.
using AudioObjectID = std::uint32_t;
using AudioStatus = std::int32_t;

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct AudioPropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = 0;
    std::uint32_t element = 0;
    bool operator==(const AudioPropertyAddress&) const = default;
};

namespace audio {

inline constexpr AudioObjectID systemObject = 1;

inline constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
inline constexpr std::uint32_t scopeInput = fourCharCode("inpt");
inline constexpr std::uint32_t scopeWildcard = fourCharCode("****");

// System object.
inline constexpr std::uint32_t devices = fourCharCode("dev#");             // 32-bit device numbers
inline constexpr std::uint32_t defaultInputDevice = fourCharCode("dIn ");  // one 32-bit device number
inline constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut");
inline constexpr std::uint32_t processObjectList = fourCharCode("prs#");  // 32-bit process object IDs
// The process object of a pid (the qualifier, 4 bytes); 0 when the pid has none.
inline constexpr std::uint32_t translatePIDToProcessObject = fourCharCode("id2p");
// Devices.
inline constexpr std::uint32_t deviceUID = fourCharCode("uid ");          // string
inline constexpr std::uint32_t name = fourCharCode("lnam");               // string
inline constexpr std::uint32_t streams = fourCharCode("stm#");            // size only, in the input scope
inline constexpr std::uint32_t deviceIsAlive = fourCharCode("livn");      // 32-bit
inline constexpr std::uint32_t nominalSampleRate = fourCharCode("nsrt");  // 64-bit float
// Process objects: the processes that are audio clients.
inline constexpr std::uint32_t processPID = fourCharCode("ppid");             // 32-bit signed
inline constexpr std::uint32_t processBundleID = fourCharCode("pbid");        // string
inline constexpr std::uint32_t processIsRunningInput = fourCharCode("piri");  // 32-bit
inline constexpr std::uint32_t processDevices = fourCharCode("pdv#");         // 32-bit input device IDs

inline constexpr AudioStatus noError = 0;
inline constexpr AudioStatus unknownProperty = fourCharCode("who?");
inline constexpr AudioStatus badObject = fourCharCode("!obj");
inline constexpr AudioStatus badPropertySize = fourCharCode("!siz");
inline constexpr AudioStatus unavailable = fourCharCode("nope");  // also: the operation is not allowed
inline constexpr AudioStatus illegalOperation = fourCharCode("nope");
inline constexpr AudioStatus permissionsError = fourCharCode("!hog");  // the system refused access
inline constexpr AudioStatus unspecifiedError = fourCharCode("what");

// Flags of an AudioTimeStamp.
inline constexpr std::uint32_t timeStampHostTimeValid = 2;

}  // namespace audio

// One buffer of an I/O cycle: interleaved 32-bit float samples. `data` may be null (no data this cycle).
struct AudioBuffer {
    std::uint32_t channels = 0;
    std::uint32_t byteSize = 0;
    const void* data = nullptr;
};

// When an I/O buffer's first sample was captured, on the host clock (nanoseconds of the monotonic clock),
// valid when `flags` has audio::timeStampHostTimeValid.
struct AudioTimeStamp {
    std::uint64_t hostTime = 0;
    std::uint32_t flags = 0;
};

class AudioHardware {
  public:
    using ListenerId = std::uint64_t;
    using IOProcID = std::uint64_t;
    // Runs on the device's own I/O thread for every cycle, with that cycle's input buffers. It must not
    // block, and must not call back into the hardware.
    using IOBlock = std::function<void(std::span<const AudioBuffer> input, const AudioTimeStamp& inputTime)>;

    virtual ~AudioHardware() = default;

    // The size in bytes of the property's data.
    virtual AudioStatus propertyDataSize(AudioObjectID object, const AudioPropertyAddress& address,
                                         std::uint32_t& size) = 0;
    // Copies the property's data into `room`; `written` is the number of bytes copied.
    virtual AudioStatus propertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                     std::span<std::byte> room, std::uint32_t& written) = 0;
    // A string property; `value` is none when the property holds no string.
    virtual AudioStatus propertyString(AudioObjectID object, const AudioPropertyAddress& address,
                                       std::optional<std::string>& value) = 0;

    // As propertyData, for a property whose answer depends on `qualifier` (translatePIDToProcessObject).
    virtual AudioStatus qualifiedPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                              std::span<const std::byte> qualifier, std::span<std::byte> room,
                                              std::uint32_t& written) = 0;

    // Calls `listener` as a task on `queue` after the property may have changed. 0 when the listener
    // could not be registered.
    virtual ListenerId addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                           TaskRunner& queue, std::function<void()> listener) = 0;
    virtual void removePropertyListener(ListenerId id) = 0;

    // Device I/O: registers `block` for `device` (it is not called until started), starts it, stops it
    // (once stop returns the block is not called again) and removes it. Starting may wait for the
    // device to open, so it is never called on the main thread.
    virtual AudioStatus createIOProc(AudioObjectID device, IOBlock block, IOProcID& id) = 0;
    virtual AudioStatus startIOProc(AudioObjectID device, IOProcID id) = 0;
    virtual AudioStatus stopIOProc(AudioObjectID device, IOProcID id) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectID device, IOProcID id) = 0;

    // Now on the host clock of AudioTimeStamp, in nanoseconds; callable on any thread, I/O threads too.
    virtual std::uint64_t currentHostTime() = 0;

    // The backend's own words for a status it returned, where it has some.
    virtual std::string statusText(AudioStatus status) {
        (void)status;
        return {};
    }

    // A model that learns the hardware in the background: returns once it has, or at `deadline`. Used
    // once, at start-up; reads never wait.
    virtual void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace tolva::platform
