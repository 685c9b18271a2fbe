#include "platform/LineReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tolva::platform {

namespace {

constexpr std::size_t chunkBytes = 65536;
// A buffer grown by one large line is given back once it holds little.
constexpr std::size_t keptCapacity = 1 << 20;

}  // namespace

LineReader::Line LineReader::take(std::size_t lf) {
    std::size_t end = lf;
    if (end > start_ && buffer_[end - 1] == '\r') {
        --end;
    }
    Line line;
    if (discarding_ || end - start_ > maxLineBytes_) {
        line.tooLong = true;
        discarding_ = false;
    } else {
        line.text.assign(buffer_, start_, end - start_);
    }
    start_ = lf + 1;
    scanned_ = 0;
    return line;
}

bool LineReader::fill() {
    // Drop what was read already before the buffer grows.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    if (buffer_.capacity() > keptCapacity && buffer_.size() < keptCapacity / 4) {
        buffer_.shrink_to_fit();
    }
    char chunk[chunkBytes];
    while (true) {
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        if (count > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // NOTE: a non-blocking descriptor has nothing yet; that is not the end of input.
            pollfd readable{fd_, POLLIN, 0};
            ::poll(&readable, 1, -1);
            continue;
        }
        return false;
    }
}

std::optional<LineReader::Line> LineReader::next() {
    while (true) {
        auto lf = buffer_.find('\n', start_ + scanned_);
        if (lf != std::string::npos) {
            return take(lf);
        }
        scanned_ = buffer_.size() - start_;
        // One byte more than the maximum may still be the CR of a CR LF.
        if (scanned_ > maxLineBytes_ + 1) {
            // Keep the last byte: it may be the CR of a CR LF.
            buffer_.erase(0, buffer_.size() - 1);
            start_ = 0;
            scanned_ = 0;
            discarding_ = true;
        }
        if (ended_) {
            if (buffer_.size() == start_ && !discarding_) {
                return std::nullopt;
            }
            buffer_.push_back('\n');
            return take(buffer_.size() - 1);
        }
        if (!fill()) {
            ended_ = true;
        }
    }
}

}  // namespace tolva::platform
