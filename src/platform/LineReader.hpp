#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolva::platform {

// Blocking reads of LF-terminated lines from a file descriptor. The terminator (LF, or CR LF) is removed;
// a last line without LF is still returned before the end of input. Bytes are passed on as they are. A
// line longer than the maximum is never held whole: its bytes are dropped as they arrive and it comes back
// as one empty line marked `tooLong`. A descriptor handed over non-blocking is waited on, not given up.
class LineReader {
  public:
    struct Line {
        std::string text;
        bool tooLong = false;  // the line exceeded the maximum; `text` is empty
    };

    LineReader(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}

    // The next line, or none at the end of input or on a read error.
    std::optional<Line> next();

  private:
    // Takes one line ending at `lf` out of the buffer.
    Line take(std::size_t lf);
    // Reads more; false at the end of input or on an error.
    bool fill();

    int fd_;
    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the unread part of buffer_ begins
    std::size_t scanned_ = 0;  // bytes of the unread part known to hold no LF
    bool discarding_ = false;  // inside a line that is too long
    bool ended_ = false;
};

}  // namespace tolva::platform
