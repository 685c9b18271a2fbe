#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolva::platform::linuxdesktop {

// One client of the sound server, with what it says about itself.
struct PulseClient {
    std::uint32_t index = 0;
    std::int32_t pid = 0;                      // application.process.id; 0 when it gives none
    std::optional<std::string> applicationId;  // application.id: a desktop-entry id, where given
    std::optional<std::string> iconName;       // application.icon_name
};

}  // namespace tolva::platform::linuxdesktop
