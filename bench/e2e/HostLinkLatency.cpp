// End-to-end figures of the host link, measured on the real binary over its pipes:
//   exec -> `ready` line, ping -> pong round trip (p50, p99 over 10,000 pings), idle CPU, RSS, and on a
//   display key press -> `hotkey` line (p50, p99 over 200 presses) and the capture figures.
// Usage: e2e_bench [IDLE_SECONDS]   (default 10). Run it inside scripts/desktop-session to measure the
// helper with every desktop service present.
//        e2e_bench stalled          the helper's answers with each desktop service stopped in turn.
//        e2e_bench context          getContext and getBrowserUrl on a GTK window and a Chromium page.
//        e2e_bench paste            paste into a GTK entry, 2,000 characters against xdotool type, and
//                                   the main loop's answers while pastes run.
//        e2e_bench micusers         a microphone recorder's start and exit -> `micUsers`.
//        e2e_bench meeting [SECONDS] CPU and RSS of a meeting with both channels and live on, beside the
//                                   ffmpeg command line recording the same sources; tick time on the
//                                   recorder's queue (default 20 s each).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "support/HelperProcess.hpp"

using Clock = std::chrono::steady_clock;
using tolva::bench::cpuSeconds;
using tolva::bench::percentile;
using tolva::bench::rssKilobytes;
using tolva::integration::HelperProcess;

namespace tolva::bench {
bool measureHotkeyLatency(int presses);
void measureCapture();
void measureStalledServices();
void measureContext();
void measurePaste();
void measureMicUsers();
void measureMeeting(int seconds);
}  // namespace tolva::bench

namespace {}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "stalled") {
        tolva::bench::measureStalledServices();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "context") {
        tolva::bench::measureContext();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "meeting") {
        tolva::bench::measureMeeting(argc > 2 ? std::atoi(argv[2]) : 20);
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "paste") {
        tolva::bench::measurePaste();
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "micusers") {
        tolva::bench::measureMicUsers();
        return 0;
    }
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;

    std::vector<double> readyMs;
    for (int run = 0; run < 20; ++run) {
        auto started = Clock::now();
        HelperProcess helper;
        auto line = helper.readLine();
        if (!line || line->find("\"ready\"") == std::string::npos) {
            std::fprintf(stderr, "no ready line\n");
            return 1;
        }
        readyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }

    HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    std::vector<double> roundTripUs;
    roundTripUs.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        auto sent = Clock::now();
        helper.writeLine(R"({"type":"ping","requestId":")" + std::to_string(i) + "\"}");
        auto answer = helper.readLine();
        if (!answer) {
            std::fprintf(stderr, "no pong for ping %d\n", i);
            return 1;
        }
        roundTripUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }

    std::this_thread::sleep_for(std::chrono::seconds(1));
    double cpuBefore = cpuSeconds(helper.pid());
    auto idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    double idleCpu = (cpuSeconds(helper.pid()) - cpuBefore) /
                     std::chrono::duration<double>(Clock::now() - idleStart).count() * 100.0;
    long rss = rssKilobytes(helper.pid());

    std::printf("exec -> ready          p50 %7.2f ms   max %7.2f ms   (20 starts)\n",
                percentile(readyMs, 0.5), percentile(readyMs, 1.0));
    std::printf("ping -> pong           p50 %7.1f us   p99 %7.1f us   (10000 pings)\n",
                percentile(roundTripUs, 0.5), percentile(roundTripUs, 0.99));
    std::printf("idle CPU               %.4f %% of a core over %d s\n", idleCpu, idleSeconds);
    std::printf("RSS                    %.1f MB\n", static_cast<double>(rss) / 1024.0);
    helper.closeStdin();
    helper.waitForExit();
    tolva::bench::measureHotkeyLatency(200);
    tolva::bench::measureCapture();
    return 0;
}
