#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tolva::app {

class LogWriter;

// Diagnostic lines for people on standard error: "[tolva-helper] <level>: <message>" and LF. Nothing in
// the protocol depends on them; a failed write is ignored. main installs its `LogWriter`, so that a
// caller never waits for standard error; a process without one (unit tests) writes each line directly,
// in one write from the calling thread.
namespace Log {

inline constexpr std::string_view info = "info";
inline constexpr std::string_view error = "error";

void write(std::string_view level, std::string_view message);

// The line `write` writes, with its LF.
std::string line(std::string_view level, std::string_view message);

// Lines go to `writer` from now on (null: straight to standard error again). The writer must outlive its
// installation, and uninstalling it must not race with a `write` on another thread.
void install(LogWriter* writer);

// Waits at most `bound` until the installed writer has written every line logged before the call. Exits
// call it so that their last lines are not lost. Whether everything was written (true without a writer).
bool flush(std::chrono::milliseconds bound);

}  // namespace Log
}  // namespace tolva::app
