#include "tolva-helper/Output.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "helper/ipc/NDJSON.hpp"
#include "platform/FileDescriptor.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::ipc::HelperToElectron;
using helper::ipc::NDJSON;

Output::Output()
    : Output([](std::string_view line) { return platform::writeAll(STDOUT_FILENO, line); },
             [] {
                 // The failure's line must reach standard error before the process ends, but a host that
                 // stopped reading it must not keep the process alive.
                 (void)Log::flush(std::chrono::milliseconds(200));
                 ::_exit(0);
             }) {}

Output::Output(Writer writer, Exit exit) : writer_(std::move(writer)), exit_(std::move(exit)) {}

void Output::send(HelperToElectron event) {
    queue_.post([this, event = std::move(event)] { write(event); });
}

void Output::flush() {
    queue_.sync([] {});
}

void Output::write(const HelperToElectron& event) {
    if (failed_) {
        return;  // only reachable when a test's exit returns
    }
    auto encoded = NDJSON::encodeLine(event);
    std::optional<std::string> failure;
    if (!encoded.ok()) {
        failure = encoded.error();
    } else {
        encoded.value().push_back('\n');
        failure = writer_(encoded.value());
    }
    if (failure) {
        failed_ = true;
        Log::write(Log::error, "stdout write failed: " + *failure + " \u2014 exiting");
        exit_();
    }
}

}  // namespace tolva::app
