#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolva::platform {

// Writes every byte to `fd`, resuming after partial writes and interruptions. The description of the
// failure when not every byte could be written.
std::optional<std::string> writeAll(int fd, std::string_view bytes);

}  // namespace tolva::platform
