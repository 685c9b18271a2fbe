// The helper's answers while a desktop service does not answer: with the sound server, the X server,
// the session bus and the accessibility bus in turn stopped by SIGSTOP, on the real binary:
//   - ping -> pong and key press (XTest) -> `hotkey` line (no keys with the X server stopped);
//   - the same while a command that needs the stopped service is pending: `startCapture` with the sound
//     server stopped, `requestPermission` accessibility with either bus stopped;
//   - exec -> `ready` and the first pong when the service is already stopped at start;
//   - 1,000 `playSound` lines followed by a ping -> the pong (healthy, and with the sound server stopped).
// Every stopped service is continued at the end, also when a figure fails or the run is interrupted.
// Part of e2e_bench (`e2e_bench stalled`); needs the desktop of scripts/desktop-session.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "support/DesktopService.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using integration::DesktopService;
using integration::HelperProcess;
using integration::StoppedProcess;

// A figure gives up after an answer this late: the main loop is taken as stalled.
constexpr auto answerTimeout = 5s;
constexpr unsigned rightAlt = 108;

// The pid held stopped right now, for the signal handler.
std::atomic<pid_t> stoppedPid{0};

extern "C" void continueAndDie(int number) {
    if (pid_t pid = stoppedPid.load(); pid > 0) {
        ::kill(pid, SIGCONT);
    }
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// A StoppedProcess that the signal handler also knows about.
class Stopped {
  public:
    explicit Stopped(pid_t pid) : stopped_(pid) { stoppedPid = pid; }
    ~Stopped() { stoppedPid = 0; }

  private:
    StoppedProcess stopped_;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Latencies in ms, and how many never came.
struct Series {
    std::vector<double> ms;
    int missing = 0;
};

void print(const std::string& what, const Series& series) {
    const auto timeout = static_cast<long long>(answerTimeout.count());
    if (series.ms.empty()) {
        std::printf("  %-62s no answer within %lld s\n", what.c_str(), timeout);
        return;
    }
    if (series.ms.size() == 1 && series.missing == 0) {
        std::printf("  %-62s %8.2f ms\n", what.c_str(), series.ms.front());
        return;
    }
    std::printf("  %-62s p50 %8.2f ms  p99 %8.2f ms  max %8.2f ms  (%zu", what.c_str(),
                percentile(series.ms, 0.5), percentile(series.ms, 0.99), percentile(series.ms, 1.0),
                series.ms.size());
    if (series.missing > 0) {
        std::printf(", then none within %lld s", timeout);
    }
    std::printf(")\n");
}

// Reads lines until one contains `text`; the time of its arrival, or none.
std::optional<Clock::time_point> awaitLine(HelperProcess& helper, const std::string& text) {
    auto deadline = Clock::now() + answerTimeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            return std::nullopt;
        }
        auto line = helper.readLine(left);
        if (!line) {
            return std::nullopt;
        }
        if (line->find(text) != std::string::npos) {
            return Clock::now();
        }
    }
}

std::string pingLine(const std::string& id) {
    return R"({"type":"ping","requestId":")" + id + "\"}";
}
std::string pongText(const std::string& id) {
    return R"({"requestId":")" + id + R"(","type":"pong"})";
}

bool ping(HelperProcess& helper, const std::string& id, Series& series) {
    auto sent = Clock::now();
    helper.writeLine(pingLine(id));
    if (!awaitLine(helper, pongText(id))) {
        ++series.missing;
        return false;
    }
    series.ms.push_back(msSince(sent));
    return true;
}

bool key(Display* display, HelperProcess& helper, bool down, Series& series) {
    auto pressed = Clock::now();
    XTestFakeKeyEvent(display, rightAlt, down ? True : False, CurrentTime);
    XFlush(display);
    if (!awaitLine(helper, "\"hotkey\"")) {
        ++series.missing;
        return false;
    }
    series.ms.push_back(msSince(pressed));
    return true;
}

// A helper past its start-up lines, with a push-to-talk key that reports at once.
bool prepare(HelperProcess& helper) {
    for (int i = 0; i < 3; ++i) {
        if (!helper.readLine(answerTimeout)) {
            return false;
        }
    }
    helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","minHoldMs":0,)"
                     R"("handsFreeDoubleTap":false}})");
    Series ignored;
    return ping(helper, "configured", ignored);
}

void measureIdle(HelperProcess& helper, Display* display) {
    Series pings;
    for (int i = 0; i < 200 && ping(helper, "idle-" + std::to_string(i), pings); ++i) {
        std::this_thread::sleep_for(10ms);  // spread over a few permission polls
    }
    print("ping -> pong", pings);
    if (display == nullptr) {
        return;
    }
    Series keys;
    for (int i = 0; i < 100 && key(display, helper, true, keys) && key(display, helper, false, keys); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    print("key -> hotkey line", keys);
}

// Each round sends `command`, then at once a ping and a key press, and measures both answers.
void measurePending(HelperProcess& helper, Display* display, const std::string& label,
                    const std::string& command, const std::string& undo) {
    Series pings, keys;
    for (int round = 0; round < 10; ++round) {
        auto id = "pending-" + std::to_string(round);
        auto sent = Clock::now();
        helper.writeLine(command);
        helper.writeLine(pingLine(id));
        auto pressed = Clock::now();
        if (display != nullptr) {
            XTestFakeKeyEvent(display, rightAlt, True, CurrentTime);
            XFlush(display);
        }
        // The pong and the hotkey line may come in either order.
        std::optional<Clock::time_point> pong, hotkey;
        auto deadline = Clock::now() + answerTimeout;
        while ((!pong || (display != nullptr && !hotkey)) && Clock::now() < deadline) {
            auto line = helper.readLine(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!line) {
                break;
            }
            if (line->find(pongText(id)) != std::string::npos) {
                pong = Clock::now();
            } else if (line->find("\"hotkey\"") != std::string::npos) {
                hotkey = Clock::now();
            }
        }
        pong ? pings.ms.push_back(std::chrono::duration<double, std::milli>(*pong - sent).count())
             : void(++pings.missing);
        if (display != nullptr) {
            hotkey ? keys.ms.push_back(std::chrono::duration<double, std::milli>(*hotkey - pressed).count())
                   : void(++keys.missing);
            XTestFakeKeyEvent(display, rightAlt, False, CurrentTime);
            XFlush(display);
        }
        if (!undo.empty()) {
            helper.writeLine(undo);
        }
        Series ignored;
        if (!pong || !ping(helper, "settled-" + std::to_string(round), ignored)) {
            break;
        }
    }
    print("ping -> pong, " + label + " pending", pings);
    if (display != nullptr) {
        print("key -> hotkey line, " + label + " pending", keys);
    }
}

void measureStartWhileStopped(pid_t pid) {
    Stopped stopped(pid);
    auto started = Clock::now();
    HelperProcess helper;
    Series ready, pong;
    if (helper.readLine(answerTimeout)) {
        ready.ms.push_back(msSince(started));
        // The start-up lines, then the answer to a ping sent right after `ready`.
        helper.writeLine(pingLine("first"));
        if (awaitLine(helper, pongText("first"))) {
            pong.ms.push_back(msSince(started));
        } else {
            ++pong.missing;
        }
    } else {
        ++ready.missing;
    }
    print("started while stopped: exec -> ready", ready);
    print("started while stopped: exec -> first pong", pong);
}

void measureSoundBurst(const char* label, std::optional<pid_t> stop) {
    HelperProcess helper;
    if (!prepare(helper)) {
        std::printf("  %s: the helper did not start\n", label);
        return;
    }
    std::string burst;
    for (int i = 0; i < 1000; ++i) {
        static constexpr const char* sounds[] = {"start", "stop", "error"};
        burst += std::string(R"({"type":"playSound","sound":")") + sounds[i % 3] + "\"}\n";
    }
    std::optional<Stopped> stopped;
    if (stop) {
        stopped.emplace(*stop);
    }
    Series series;
    for (int run = 0; run < 5; ++run) {
        auto id = "after sounds " + std::to_string(run);
        auto sent = Clock::now();
        helper.write(burst + pingLine(id) + "\n");
        if (!awaitLine(helper, pongText(id))) {
            ++series.missing;
            break;
        }
        series.ms.push_back(msSince(sent));
    }
    print(std::string("1,000 playSound then ping -> pong, ") + label, series);
}

void measureService(DesktopService service, pid_t pid, Display* display) {
    std::printf("%s stopped (pid %d):\n", std::string(integration::nameOf(service)).c_str(), pid);
    Display* keys = service == DesktopService::xServer ? nullptr : display;
    {
        HelperProcess helper;
        if (!prepare(helper)) {
            std::printf("  the helper did not start\n");
            return;
        }
        Stopped stopped(pid);
        measureIdle(helper, keys);
        switch (service) {
            case DesktopService::soundServer:
                measurePending(helper, keys, "startCapture", R"({"type":"startCapture"})",
                               R"({"type":"stopCapture"})");
                break;
            case DesktopService::sessionBus:
            case DesktopService::accessibilityBus:
                measurePending(helper, keys, "requestPermission accessibility",
                               R"({"type":"requestPermission","requestId":"acc","kind":"accessibility"})",
                               "");
                break;
            case DesktopService::xServer:
                break;
        }
    }
    measureStartWhileStopped(pid);
}

}  // namespace

void measureStalledServices() {
    Display* display = XOpenDisplay(nullptr);
    auto soundServer = integration::findDesktopService(DesktopService::soundServer);
    if (display == nullptr || !soundServer) {
        std::printf("stalled services        (skipped: needs the desktop of scripts/desktop-session)\n");
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        return;
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV}) {
        ::signal(number, continueAndDie);
    }
    std::printf("healthy desktop:\n");
    measureSoundBurst("healthy", std::nullopt);
    for (auto service : {DesktopService::soundServer, DesktopService::xServer, DesktopService::sessionBus,
                         DesktopService::accessibilityBus}) {
        auto pid = integration::findDesktopService(service);
        if (!pid) {
            std::printf("%s: not found in this session\n", std::string(integration::nameOf(service)).c_str());
            continue;
        }
        measureService(service, *pid, display);
        if (service == DesktopService::soundServer) {
            measureSoundBurst("sound server stopped", pid);
        }
    }
    XCloseDisplay(display);
}

}  // namespace tolva::bench
