#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolva::platform {

// Writes every byte to `fd`, resuming after partial writes and interruptions. The description of the
// failure when not every byte could be written.
std::optional<std::string> writeAll(int fd, std::string_view bytes);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is closed, so that nothing opened
// later takes its number: standard input then reads as ended, standard output fails every write
// (read-only), standard error swallows what is logged. Call it before anything opens a descriptor.
void reserveStandardDescriptors();

}  // namespace tolva::platform
