#include "platform/FileDescriptor.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolva::platform {

std::optional<std::string> writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::string(std::strerror(errno));
        }
        if (written == 0) {
            return std::string("nothing was written");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

}  // namespace tolva::platform
