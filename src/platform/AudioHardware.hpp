#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The audio hardware as an object-property model: objects (the system object, devices, later process
// objects) carry properties addressed by (selector, scope, element) and read as bytes or strings.
// Selectors and scopes are four-character codes. A status of 0 is success; anything else is a failure.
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
// Devices.
inline constexpr std::uint32_t deviceUID = fourCharCode("uid ");          // string
inline constexpr std::uint32_t name = fourCharCode("lnam");               // string
inline constexpr std::uint32_t streams = fourCharCode("stm#");            // size only, in the input scope
inline constexpr std::uint32_t deviceIsAlive = fourCharCode("livn");      // 32-bit
inline constexpr std::uint32_t nominalSampleRate = fourCharCode("nsrt");  // 64-bit float

inline constexpr AudioStatus noError = 0;
inline constexpr AudioStatus unknownProperty = fourCharCode("who?");
inline constexpr AudioStatus badObject = fourCharCode("!obj");
inline constexpr AudioStatus badPropertySize = fourCharCode("!siz");
inline constexpr AudioStatus unavailable = fourCharCode("nope");

}  // namespace audio

class AudioHardware {
  public:
    using ListenerId = std::uint64_t;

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

    // Calls `listener` as a task on `queue` after the property may have changed. Never 0.
    virtual ListenerId addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                           TaskRunner& queue, std::function<void()> listener) = 0;
    virtual void removePropertyListener(ListenerId id) = 0;

    // A model that learns the hardware in the background: returns once it has, or at `deadline`. Used
    // once, at start-up; reads never wait.
    virtual void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

}  // namespace tolva::platform
