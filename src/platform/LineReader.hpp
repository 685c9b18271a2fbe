#pragma once

#include <optional>
#include <string>

namespace tolva::platform {

// Blocking reads of LF-terminated lines from a file descriptor. The terminator (LF, or CR LF) is removed;
// a last line without LF is still returned before the end of input. Bytes are passed on as they are.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, or none at the end of input or on a read error.
    std::optional<std::string> next();

  private:
    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no LF
    bool ended_ = false;
};

}  // namespace tolva::platform
