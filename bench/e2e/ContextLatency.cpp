// `getContext` -> `context` and `getBrowserUrl` -> `browserUrl` on the real binary: a GTK window with a
// focused entry in front, and, where Debian's Chromium is installed, a page of 5,000 elements served from
// 127.0.0.1 with a focused input. Part of e2e_bench (`e2e_bench context`); run it inside
// scripts/desktop-session.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sends `command` (with requestId "r<i>") `count` times and returns each round trip in milliseconds; the
// last answer line goes to `lastAnswer`.
std::vector<double> roundTrips(integration::HelperProcess& helper, const std::string& type,
                               const std::string& extra, int count, std::string& lastAnswer) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const std::string id = "r" + std::to_string(i);
        auto sent = Clock::now();
        helper.writeLine(R"({"type":")" + type + R"(","requestId":")" + id + "\"" + extra + "}");
        while (auto line = helper.readLine(5s)) {
            if (line->find("\"requestId\":\"" + id + "\"") != std::string::npos) {
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                lastAnswer = *line;
                break;
            }
        }
    }
    return ms;
}

void report(const char* what, const std::vector<double>& ms, const std::string& answer) {
    std::printf("%-44s p50 %7.2f ms  p99 %7.2f ms  (%zu)\n", what, percentile(ms, 0.5), percentile(ms, 0.99),
                ms.size());
    std::printf("    last answer: %.200s\n", answer.c_str());
}

// A child process started with `argv`, stopped (SIGTERM) when this goes.
class Child {
  public:
    explicit Child(std::vector<std::string> argv) {
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (auto& arg : argv) {
                args.push_back(arg.data());
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

std::string chromiumPath() {
    for (const char* path : {"/usr/lib/chromium/chromium", "/usr/bin/chromium"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

}  // namespace

void measureContext() {
    integration::HelperProcess::Options windowOptions;
    windowOptions.command = {"/usr/bin/python3",
                             TOLVA_BENCH_SOURCE_DIR "/tests/integration/apps/text_window.py"};
    integration::HelperProcess window(windowOptions);
    if (window.readLine(10s) != "ready") {
        std::printf("getContext                                    (skipped: no GTK test window)\n");
        return;
    }
    integration::HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    std::string answer;
    report("getContext -> context, GTK entry", roundTrips(helper, "getContext", "", 100, answer), answer);
    report("getBrowserUrl -> browserUrl, GTK window's pid",
           roundTrips(helper, "getBrowserUrl", ",\"pid\":" + std::to_string(window.pid()), 20, answer),
           answer);

    const auto chromium = chromiumPath();
    if (chromium.empty()) {
        std::printf("Chromium                                      (skipped: not installed)\n");
        return;
    }
    const auto site =
        std::filesystem::temp_directory_path() / ("tolva-bench-site-" + std::to_string(getpid()));
    std::filesystem::create_directories(site);
    {
        std::ofstream page(site / "index.html");
        page << "<!doctype html><title>many</title><input id=q autofocus value='query'>";
        for (int i = 0; i < 5000; ++i) {
            page << "<div>item " << i << "</div>";
        }
    }
    Child server({"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                  site.string(), "18733"});
    std::vector<std::string> args = {chromium,
                                     "--force-renderer-accessibility",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (site / "profile").string(),
                                     "http://127.0.0.1:18733/index.html"};
    if (geteuid() == 0) {
        args.insert(args.begin() + 1, "--no-sandbox");
    }
    Child browser(args);
    std::this_thread::sleep_for(6s);  // Chromium's start and the page's tree
    report("getContext -> context, Chromium page", roundTrips(helper, "getContext", "", 50, answer), answer);
    report("getBrowserUrl -> browserUrl, Chromium (5,000 elements)",
           roundTrips(helper, "getBrowserUrl", ",\"pid\":" + std::to_string(browser.pid()), 20, answer),
           answer);
    std::filesystem::remove_all(site);
}

}  // namespace tolva::bench
