// A microphone recorder's start -> the `micUsers` line that lists it, on the real binary: the time from
// starting `parecord` on the virtual microphone to the line, and what it exceeds the 0.3 s debounce by
// (the sound server's notice, the snapshot and the write). Part of e2e_bench (`e2e_bench micusers`); run it
// inside scripts/desktop-session.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "support/HelperProcess.hpp"
#include "support/StartDetached.hpp"

namespace tolva::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using integration::startDetached;

bool awaitMicUsers(integration::HelperProcess& helper, const std::string& wanted) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        auto line = helper.readLine(5s);
        if (line && line->find("\"type\":\"micUsers\"") != std::string::npos &&
            line->find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

void measureMicUsers() {
    integration::HelperProcess helper;
    if (!awaitMicUsers(helper, "\"apps\":[]")) {
        std::fprintf(stderr, "no first micUsers line\n");
        return;
    }
    std::vector<double> startMs;
    std::vector<double> stopMs;
    for (int run = 0; run < 20; ++run) {
        const auto started = Clock::now();
        const int pid = startDetached("parecord -d mic --raw /dev/null");
        if (pid <= 0 || !awaitMicUsers(helper, "\"pid\":" + std::to_string(pid))) {
            std::fprintf(stderr, "recorder %d not listed\n", pid);
            return;
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        const auto stopped = Clock::now();
        ::kill(pid, SIGTERM);
        if (!awaitMicUsers(helper, "\"apps\":[]")) {
            std::fprintf(stderr, "recorder %d not gone\n", pid);
            return;
        }
        stopMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    }
    std::printf(
        "recorder start -> micUsers   p50 %7.1f ms  max %7.1f ms  (excess over 300 ms: p50 %.1f, max %.1f)\n",
        percentile(startMs, 0.5), percentile(startMs, 1.0), percentile(startMs, 0.5) - 300,
        percentile(startMs, 1.0) - 300);
    std::printf("recorder exit  -> micUsers   p50 %7.1f ms  max %7.1f ms  (20 recorders)\n",
                percentile(stopMs, 0.5), percentile(stopMs, 1.0));

    // The monitor's CPU with a recorder running and nothing changing.
    const int pid = startDetached("parecord -d mic --raw /dev/null");
    awaitMicUsers(helper, "\"pid\":" + std::to_string(pid));
    const double before = cpuSeconds(helper.pid());
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(10s);
    const double cpu = (cpuSeconds(helper.pid()) - before) /
                       std::chrono::duration<double>(Clock::now() - idleStart).count() * 100.0;
    ::kill(pid, SIGTERM);
    std::printf("CPU with a recorder running  %.4f %% of a core over 10 s\n", cpu);
}

}  // namespace tolva::bench
