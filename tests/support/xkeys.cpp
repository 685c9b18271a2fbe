// xkeys STEP...: presses and releases exact X keys through XTest, for tests that need precisely the keys
// they name (xdotool adds modifier keys of its own: "keydown Alt_R" also presses Alt_L).
//   +CODE   press X keycode CODE        -CODE   release it        NUMBER  pause NUMBER milliseconds
// Example: xkeys +108 400 -108   holds the right Alt key for 400 ms.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xkeys: cannot open the display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        if (step.size() > 1 && (step[0] == '+' || step[0] == '-')) {
            XTestFakeKeyEvent(display, static_cast<unsigned>(std::stoul(step.substr(1))),
                              step[0] == '+' ? True : False, CurrentTime);
            XSync(display, False);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(step)));
        }
    }
    XCloseDisplay(display);
    return 0;
}
