// CPU time of a running system tap on the sound server of the desktop it runs on (inside
// scripts/desktop-session): the process's own CPU time, and the sound server's, while the tap records
// for a while, against the same stretch without a tap. Two shapes: nobody of the application plays (one
// monitor stream), and the application's own player plus two other players (one stream per other player,
// mixed here).
//
//   scripts/desktop-session build/bench/tap_bench [seconds]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/ProcSystemInfo.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseProcessTaps.hpp"
#include "support/StartDetached.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/SystemTap.hpp"

extern char** environ;

namespace {

using namespace tolva;
using namespace std::chrono_literals;

double processSeconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

// utime + stime of a process, in seconds.
double cpuOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

pid_t serverPid() {
    FILE* pipe = popen("pgrep -n -x pulseaudio", "r");
    int pid = 0;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%d", &pid) != 1) {
            pid = 0;
        }
        pclose(pipe);
    }
    return pid;
}

pid_t spawn(const std::string& command) {
    const std::string exec = "exec " + command;
    const char* argv[] = {"/bin/sh", "-c", exec.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    return pid;
}

std::string toneFile(int hertz) {
    std::string file = "/tmp/tolva-tap-bench-" + std::to_string(hertz) + ".wav";
    std::system(("sox -q -n -r 48000 -c 2 " + file + " synth 600 sine " + std::to_string(hertz) + " gain -12")
                    .c_str());
    return file;
}

struct Figures {
    double self = 0;
    double server = 0;
};

Figures measure(std::chrono::seconds span, pid_t server) {
    const double self = processSeconds();
    const double served = server > 0 ? cpuOf(server) : 0;
    std::this_thread::sleep_for(span);
    return {processSeconds() - self, server > 0 ? cpuOf(server) - served : 0};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        std::fprintf(stderr, "run inside scripts/desktop-session\n");
        return 2;
    }
    const auto span = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
    platform::linuxdesktop::PulseContext pulse;
    platform::linuxdesktop::PulseAudioHardware hardware(pulse);
    platform::linuxdesktop::PulseProcessTaps taps(pulse, hardware);
    platform::linuxdesktop::ProcSystemInfo table;
    // The bench plays the host: its children are the application's own players.
    struct Hosted final : platform::SystemInfo {
        platform::linuxdesktop::ProcSystemInfo& table;
        explicit Hosted(platform::linuxdesktop::ProcSystemInfo& t) : table(t) {}
        std::int32_t selfPid() override { return table.selfPid(); }
        std::int32_t parentPid() override { return table.selfPid(); }
        std::int32_t parentOf(std::int32_t pid) override { return table.parentOf(pid); }
        std::optional<std::string> executablePath(std::int32_t pid) override {
            return table.executablePath(pid);
        }
    } hosted(table);
    app::AudioProcesses processes(hardware, hosted);
    hardware.waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
    const pid_t server = serverPid();

    // Other players are started through a shell that exits, so that they are nobody's children here.
    const auto a = toneFile(440), b = toneFile(660), own = toneFile(1000);
    std::vector<pid_t> others{static_cast<pid_t>(integration::startDetached("paplay -d spk " + a))};
    std::this_thread::sleep_for(1s);

    auto run = [&](const char* shape) {
        const auto idle = measure(span, server);
        app::MeetingInbox inbox;
        auto tap = app::SystemTap::create({hardware, taps, processes}, 1, inbox);
        if (!tap.ok()) {
            std::fprintf(stderr, "no tap: %s\n", tap.error().message.c_str());
            return;
        }
        // Drained as the recorder's 200 ms tick would, on a thread of its own.
        std::atomic<bool> stop = false;
        std::size_t samples = 0;
        std::thread drain([&] {
            while (!stop) {
                for (auto& chunk : inbox.takeAll()) {
                    samples += chunk.samples.size();
                }
                std::this_thread::sleep_for(200ms);
            }
        });
        std::this_thread::sleep_for(500ms);
        const auto busy = measure(span, server);
        stop = true;
        drain.join();
        (*tap)->destroy();
        const double seconds = double(span.count());
        std::printf("%-34s helper %5.2f %% of a core (idle %4.2f %%), sound server +%5.2f %%, %zu samples\n",
                    shape, 100 * (busy.self - idle.self) / seconds, 100 * idle.self / seconds,
                    100 * (busy.server - idle.server) / seconds, samples);
    };
    run("one monitor stream (no own player)");

    const pid_t ownPlayer = spawn("paplay -d spk " + own);
    others.push_back(static_cast<pid_t>(integration::startDetached("paplay -d spk " + b)));
    std::this_thread::sleep_for(1s);
    run("own player + 2 others (2 streams)");

    kill(ownPlayer, SIGTERM);
    waitpid(ownPlayer, nullptr, 0);
    for (pid_t pid : others) {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    return 0;
}
