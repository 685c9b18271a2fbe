#pragma once

#include <cstdint>
#include <string>

namespace tolva::app {

// A failed audio-service call: what was being done and the service's status. Its text is `what`, " failed
// (", the status as `fourCC`, and ")" ("AudioDeviceStart failed ('nope')"); when the service has its own
// words for the status they follow the code inside the parentheses ("writing mic.aac failed (-28: No space
// left on device)").
struct CoreAudioError {
    std::string what;
    std::int32_t status = 0;
    std::string serviceText;  // the service's own words for `status`, empty when it has none

    std::string description() const;

    // The status as four characters between apostrophes ("'nope'") when all four bytes, most significant
    // first, are printable ASCII (32 to 126), otherwise in decimal ("-1").
    static std::string fourCC(std::int32_t status);
};

}  // namespace tolva::app
