#include "tolva-helper/Log.hpp"

#include <unistd.h>

#include <atomic>

#include "platform/FileDescriptor.hpp"
#include "tolva-helper/LogWriter.hpp"

namespace tolva::app::Log {

namespace {

// NOTE: the one piece of process-wide state: every caller in the process logs through the free function,
// and main owns the writer it forwards to.
std::atomic<LogWriter*> installed{nullptr};

}  // namespace

std::string line(std::string_view level, std::string_view message) {
    std::string text;
    text.reserve(16 + level.size() + 2 + message.size() + 1);
    text.append("[tolva-helper] ").append(level).append(": ").append(message).push_back('\n');
    return text;
}

void write(std::string_view level, std::string_view message) {
    if (auto* writer = installed.load(std::memory_order_acquire)) {
        writer->write(line(level, message));
    } else {
        (void)platform::writeAll(STDERR_FILENO, line(level, message));
    }
}

void install(LogWriter* writer) {
    installed.store(writer, std::memory_order_release);
}

bool flush(std::chrono::milliseconds bound) {
    auto* writer = installed.load(std::memory_order_acquire);
    return writer == nullptr || writer->flush(bound);
}

}  // namespace tolva::app::Log
