// Figures of the AT-SPI backend on the test desktop: time per call of the focused-element read (a
// FOCUSED-state search in the active window), the focused application, and role, value and range reads
// of a GTK field; and, for comparison with that search, how focus events behave when the focus moves
// between two windows: how late `object:state-changed:focused` arrives after the switch, how many
// switches it misses, and whether the search is already right at once.
// Usage: scripts/desktop-session build/bench/atspi_bench [CALLS]   (default 300)

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/AtspiAccessibility.hpp"
#include "support/HelperProcess.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tolva::bench::percentile;
using tolva::integration::HelperProcess;
using tolva::platform::AXElementRef;
using tolva::platform::AXError;
using tolva::platform::AXValue;
using tolva::platform::linuxdesktop::AccessibilityBus;
using tolva::platform::linuxdesktop::AtspiAccessibility;

// Hands the child's HelperProcess to the caller, who keeps it because main needs the pids of both
// windows later. The emoji in the text is one code point but four UTF-8 bytes and two UTF-16
// units, so the reads work on text where these counts differ.
std::unique_ptr<HelperProcess> startWindow(const std::string& kind, const std::string& title) {
    HelperProcess::Options options;
    options.command = {"/usr/bin/python3",
                       TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py",
                       kind,
                       "--title",
                       title,
                       "--text",
                       "some text \xF0\x9F\x98\x80 to read",
                       "--select",
                       "5",
                       "9"};
    auto window = std::make_unique<HelperProcess>(options);
    // The child must print "ready" within 10 seconds. A timeout or a different line ends the whole
    // benchmark here, so callers need no null check.
    if (auto line = window->readLine(10s); !line || *line != "ready") {
        std::fprintf(stderr, "atspi_bench: the %s window did not start\n", title.c_str());
        std::exit(1);
    }
    return window;
}

// The double representation keeps the fraction: 1,500 us become 1.5, not 1.
double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void report(const char* what, const std::vector<double>& times) {
    std::printf("%-46s p50 %7.3f ms   p99 %7.3f ms   (%zu calls)\n", what, percentile(times, 0.5),
                percentile(times, 0.99), times.size());
}

// Returns the durations in call order. `failures` is set to zero first, so main can pass the same
// variable to one series after another. A failing call still adds its time, so the percentiles
// include failures.
std::vector<double> timeCalls(int calls, const std::function<bool()>& call, int& failures) {
    std::vector<double> times;
    failures = 0;
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        failures += call() ? 0 : 1;
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

// Gives null for an error, for a success without a value and for a value of another type, so a
// caller needs one null test to know that an element came back.
AXElementRef elementOf(const tolva::platform::AXResult& result) {
    if (result.error != AXError::success || !result.value) {
        return nullptr;
    }
    auto* element = std::get_if<AXElementRef>(&result.value->data);
    return element ? *element : nullptr;
}

// Focus events on a connection of their own, delivered to this thread's context.
struct FocusEvents {
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    // The sender's bus name and the time its signal was dispatched, in dispatch order. The
    // callback fills this from inside pump, on the thread that also reads and clears it, so no
    // lock is needed.
    std::vector<std::pair<std::string, Clock::time_point>> gained;

    explicit FocusEvents(const std::string& address) {
        // GDBus delivers a subscription's callbacks to the context that is the thread default at
        // the moment of subscribing, so this push has to come before the subscription below.
        // Without it the signals would go to a context that pump doesn't run.
        g_main_context_push_thread_default(context);
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection == nullptr) {
            std::fprintf(stderr, "atspi_bench: no connection for events\n");
            std::exit(1);
        }
        // The null sender and object path accept signals from any application, and "focused"
        // filters on the signal's first argument, the state name. `this` travels as plain user
        // data, so the object must stay at its address while it is subscribed.
        g_dbus_connection_signal_subscribe(
            connection, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr, "focused",
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* body,
               void* self) {
                int detail = 0;
                g_variant_get_child(body, 1, "i", &detail);
                // The second body argument is 1 when the state is gained and 0 when it is lost, so
                // the widget losing the focus adds no entry.
                if (detail == 1) {
                    static_cast<FocusEvents*>(self)->gained.emplace_back(sender, Clock::now());
                }
            },
            this, nullptr);
        // Applications send only the events some listener has registered for.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
            "RegisterEvent",
            g_variant_new("(s@ass)", "object:state-changed:focused", g_variant_new_strv(nullptr, 0), ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // A failed or timed-out call leaves the reply null, which g_clear_pointer accepts.
        g_clear_pointer(&reply, g_variant_unref);
    }
    ~FocusEvents() {
        g_object_unref(connection);
        // GLib requires the pop on the thread that did the push, so the object has to be destroyed
        // where it was made.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    // Runs for the full period even after a signal has come. FALSE makes an iteration return at
    // once when nothing is ready, so the deadline is checked again; the 200 us sleep keeps the
    // loop from spinning and roughly sets how finely arrival times are resolved.
    void pump(Clock::duration period) {
        auto until = Clock::now() + period;
        while (Clock::now() < until) {
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(200us);
        }
    }
};

std::string busNameOf(AtspiAccessibility& ax, pid_t pid) {
    // The unique name on the bus of the application, through its focused element's pid lookup.
    auto application = ax.application(pid);
    // Without a focused window, or with an element of another class, the function returns an empty
    // string, which equals no signal's sender in main, so that window's switches would count as
    // missed.
    auto focused = elementOf(ax.copyAttributeValue(application, "AXFocusedWindow"));
    auto atspi = std::dynamic_pointer_cast<const tolva::platform::linuxdesktop::AtspiElement>(focused);
    return atspi ? atspi->busName(0) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 300;
    AccessibilityBus bus;
    AtspiAccessibility ax(bus);
    ax.waitForFirstAnswer(Clock::now() + 5s);
    auto first = startWindow("entry", "tolva bench first");
    auto second = startWindow("textview", "tolva bench second");
    std::this_thread::sleep_for(500ms);

    auto system = ax.systemWide();
    auto application = ax.application(second->pid());
    // Looked up once, outside the timing, and reused by the four field series, so those measure an
    // attribute read without the search.
    AXElementRef field = elementOf(ax.copyAttributeValue(application, "AXFocusedUIElement"));
    if (!field) {
        std::fprintf(stderr, "atspi_bench: no focused field\n");
        return 1;
    }
    int failures = 0;
    report("application AXFocusedUIElement (search)",
           timeCalls(
               calls,
               [&] { return elementOf(ax.copyAttributeValue(application, "AXFocusedUIElement")) != nullptr; },
               failures));
    report("system-wide AXFocusedApplication",
           timeCalls(
               calls,
               [&] { return elementOf(ax.copyAttributeValue(system, "AXFocusedApplication")) != nullptr; },
               failures));
    report("field AXRole",
           timeCalls(
               calls, [&] { return ax.copyAttributeValue(field, "AXRole").error == AXError::success; },
               failures));
    report("field AXValue",
           timeCalls(
               calls, [&] { return ax.copyAttributeValue(field, "AXValue").error == AXError::success; },
               failures));
    report("field AXSelectedTextRange",
           timeCalls(
               calls,
               [&] { return ax.copyAttributeValue(field, "AXSelectedTextRange").error == AXError::success; },
               failures));
    // Counted in UTF-16 units, the window's text is exactly 20 long: 10 before the emoji, 2 for it
    // and 8 after it.
    report("field AXStringForRange (0, 20)", timeCalls(
                                                 calls,
                                                 [&] {
                                                     return ax.copyParameterizedAttributeValue(
                                                                  field, "AXStringForRange",
                                                                  AXValue{tolva::platform::AXRange{0, 20}})
                                                                .error == AXError::success;
                                                 },
                                                 failures));

    // Focus switches: the search's answer right after the switch, and the focus events' delay.
    FocusEvents events(bus.address());
    events.pump(300ms);
    // The three arrays share one index: 0 is the first window, 1 the second. Bus names are
    // resolved before the loop, so that this look-up doesn't fall between a switch and its search.
    const std::string names[] = {busNameOf(ax, first->pid()), busNameOf(ax, second->pid())};
    const pid_t pids[] = {first->pid(), second->pid()};
    const char* titles[] = {"tolva bench first", "tolva bench second"};
    constexpr int switches = 20;
    int searchRight = 0;
    int eventsSeen = 0;
    std::vector<double> eventDelays;
    std::vector<double> searchTimes;
    for (int i = 0; i < switches; ++i) {
        // Even turns go to the first window and odd turns to the second. The second was started
        // last, so turn 0 already moves the focus away from it, and each window is the target 10
        // times.
        int to = i % 2 == 0 ? 0 : 1;
        // Drops what earlier turns left behind, so that an old event can't be counted for this
        // switch.
        events.gained.clear();
        std::string command = std::string("xdotool search --name '") + titles[to] + "' windowfocus --sync";
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "atspi_bench: xdotool failed\n");
            return 1;
        }
        // With --sync, xdotool returns once the window has the focus. Taking the time here keeps
        // the start of the shell and xdotool out of the event delays.
        auto switched = Clock::now();
        auto focusedApp = elementOf(ax.copyAttributeValue(system, "AXFocusedApplication"));
        std::int32_t pid = 0;
        auto target = ax.application(pids[to]);
        // The timed part is the element search alone; the focused-application read and the look-up
        // by pid are already done.
        auto searchStart = Clock::now();
        bool found = elementOf(ax.copyAttributeValue(target, "AXFocusedUIElement")) != nullptr;
        searchTimes.push_back(milliseconds(Clock::now() - searchStart));
        // The answer counts as right when the focused application is the target's process and the
        // target also reports a focused element. This is asked before any pumping, so it shows the
        // state immediately after the switch.
        if (focusedApp && ax.pid(focusedApp, pid) == AXError::success && pid == pids[to] && found) {
            ++searchRight;
        }
        events.pump(300ms);
        // The first event from the target's bus name counts and ends the scan, so a switch adds at
        // most one delay. An event that comes after the 300 ms of pumping leaves its switch
        // counted as missed.
        for (const auto& [sender, at] : events.gained) {
            if (sender == names[to]) {
                ++eventsSeen;
                eventDelays.push_back(milliseconds(at - switched));
                break;
            }
        }
        (void)start;
    }
    std::printf(
        "after %d window switches: search right at once %d times (its read p50 %.3f ms); "
        "a focus event came %d times, %.1f ms (p50) / %.1f ms (max) after the switch\n",
        switches, searchRight, percentile(searchTimes, 0.5), eventsSeen, percentile(eventDelays, 0.5),
        percentile(eventDelays, 1.0));
    return 0;
}
