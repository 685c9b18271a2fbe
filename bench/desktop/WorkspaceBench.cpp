// The workspace's answers on the desktop it runs on (inside scripts/desktop-session for a front window):
// the front application comes from kept state, the application of a pid from /proc and the desktop
// entries.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "platform/linux/X11Workspace.hpp"

namespace {

using tolva::platform::linuxdesktop::DesktopEntryIndex;
using tolva::platform::linuxdesktop::ProcessApplications;
using tolva::platform::linuxdesktop::X11Connector;
using tolva::platform::linuxdesktop::X11Workspace;

struct Desktop {
    Desktop() { workspace.waitForFirstAnswer(std::chrono::steady_clock::now() + std::chrono::seconds(2)); }
    X11Connector x11;
    X11Workspace workspace{x11};
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

void frontmostApplication(benchmark::State& state) {
    auto& workspace = desktop().workspace;
    for (auto _ : state) {
        benchmark::DoNotOptimize(workspace.frontmostApplication());
    }
}
BENCHMARK(frontmostApplication);

// The same process again and again: answered from what the first look-up learned, after one stat per
// applications folder and a read of /proc/PID/stat.
void runningApplicationKnown(benchmark::State& state) {
    auto& workspace = desktop().workspace;
    const auto pid = static_cast<std::int32_t>(::getpid());
    for (auto _ : state) {
        benchmark::DoNotOptimize(workspace.runningApplication(pid));
    }
}
BENCHMARK(runningApplicationKnown);

std::unique_ptr<ProcessApplications> freshApplications() {
    return std::make_unique<ProcessApplications>(DesktopEntryIndex::standardDirectories(),
                                                 ProcessApplications::messagesLocaleOfEnvironment());
}

// A process seen for the first time: /proc reads (exe, environ) and the desktop-entry look-ups.
void runningApplicationFirstLookUp(benchmark::State& state) {
    const auto self = static_cast<std::int32_t>(::getpid());
    const auto parent = static_cast<std::int32_t>(::getppid());
    for (auto _ : state) {
        state.PauseTiming();
        auto applications = freshApplications();
        applications->application(self, std::nullopt);  // reads the desktop-entry index
        state.ResumeTiming();
        benchmark::DoNotOptimize(applications->application(parent, std::nullopt));
        state.PauseTiming();
        applications.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(runningApplicationFirstLookUp);

// The first look-up after an applications folder changed: the whole desktop-entry index is read again.
void runningApplicationWithIndexRead(benchmark::State& state) {
    const auto self = static_cast<std::int32_t>(::getpid());
    for (auto _ : state) {
        state.PauseTiming();
        auto applications = freshApplications();
        state.ResumeTiming();
        benchmark::DoNotOptimize(applications->application(self, std::nullopt));
        state.PauseTiming();
        applications.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(runningApplicationWithIndexRead);

}  // namespace
