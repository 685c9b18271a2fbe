#include "platform/LineReader.hpp"

#include <unistd.h>

#include <cerrno>

namespace tolva::platform {

std::optional<std::string> LineReader::next() {
    while (true) {
        auto lf = buffer_.find('\n', scanned_);
        if (lf != std::string::npos) {
            std::size_t end = (lf > 0 && buffer_[lf - 1] == '\r') ? lf - 1 : lf;
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, lf + 1);
            scanned_ = 0;
            return line;
        }
        scanned_ = buffer_.size();
        if (ended_) {
            if (buffer_.empty()) {
                return std::nullopt;
            }
            std::string line = std::move(buffer_);
            buffer_.clear();
            scanned_ = 0;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        char chunk[65536];
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ended_ = true;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace tolva::platform
