#include "tolva-helper/Log.hpp"

#include <unistd.h>

#include <string>

#include "platform/FileDescriptor.hpp"

namespace tolva::app::Log {

void write(std::string_view level, std::string_view message) {
    std::string line;
    line.reserve(16 + level.size() + 2 + message.size() + 1);
    line.append("[tolva-helper] ").append(level).append(": ").append(message).push_back('\n');
    (void)platform::writeAll(STDERR_FILENO, line);
}

}  // namespace tolva::app::Log
