// Key press -> `hotkey` line latency on the real binary: a key pressed through XTest on the display, the
// X server's raw event, the helper's tap, state machine and writer, until the line is read from its
// standard output. Part of e2e_bench; needs a display (run it inside scripts/desktop-session).

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::bench {

namespace {}  // namespace

// Returns false when there is no display.
bool measureHotkeyLatency(int presses) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::printf("key -> hotkey           (skipped: no display)\n");
        return false;
    }
    using Clock = std::chrono::steady_clock;
    constexpr unsigned rightAlt = 108;
    integration::HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","minHoldMs":0,)"
                     R"("handsFreeDoubleTap":false}})");
    helper.writeLine(R"({"type":"ping","requestId":"configured"})");
    helper.readLine();

    std::vector<double> latencyUs;
    for (int i = 0; i < presses; ++i) {
        for (bool down : {true, false}) {
            auto pressed = Clock::now();
            XTestFakeKeyEvent(display, rightAlt, down ? True : False, CurrentTime);
            XFlush(display);
            auto line = helper.readLine();
            if (!line || line->find("\"hotkey\"") == std::string::npos) {
                std::fprintf(stderr, "no hotkey line for press %d\n", i);
                XCloseDisplay(display);
                return false;
            }
            latencyUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - pressed).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    XCloseDisplay(display);
    std::printf("key -> hotkey line     p50 %7.1f us   p99 %7.1f us   (%d presses and releases)\n",
                percentile(latencyUs, 0.5), percentile(latencyUs, 0.99), presses);
    helper.closeStdin();
    helper.waitForExit();
    return true;
}

}  // namespace tolva::bench
