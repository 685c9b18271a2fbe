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
#include "support/ChromiumPage.hpp"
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

    if (!integration::ChromiumPage::installed()) {
        std::printf("Chromium                                      (skipped: not installed)\n");
        return;
    }
    std::string html = "<!doctype html><title>many</title><input id=q autofocus value='query'>";
    for (int i = 0; i < 5000; ++i) {
        html += "<div>item " + std::to_string(i) + "</div>";
    }
    integration::ChromiumPage browser(html);
    std::this_thread::sleep_for(6s);  // Chromium's start and the page's tree
    report("getContext -> context, Chromium page", roundTrips(helper, "getContext", "", 50, answer), answer);
    report(
        "getBrowserUrl -> browserUrl, Chromium (5,000 elements)",
        roundTrips(helper, "getBrowserUrl", ",\"pid\":" + std::to_string(browser.browserPid()), 20, answer),
        answer);
}

}  // namespace tolva::bench
