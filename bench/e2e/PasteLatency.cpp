// `paste` -> `pasteResult` on the real binary, into a GTK entry in front: a short verified paste, 2,000
// characters side by side with `xdotool type` of the same text (what a user could do instead), and the
// main loop's responsiveness while pastes run (ping round trips sent throughout). Part of e2e_bench
// (`e2e_bench paste`); run it inside scripts/desktop-session.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<integration::HelperProcess> entryWindow() {
    integration::HelperProcess::Options options;
    options.command = {"/usr/bin/python3", TOLVA_BENCH_SOURCE_DIR "/tests/integration/apps/text_window.py"};
    auto window = std::make_unique<integration::HelperProcess>(options);
    if (window->readLine(10s) != "ready") {
        return nullptr;
    }
    return window;
}

// Waits until the window reports a text of `size` bytes; the time it took, or none.
std::optional<double> untilWindowHolds(integration::HelperProcess& window, std::size_t size,
                                       Clock::time_point start) {
    while (auto line = window.readLine(20s)) {
        // "text <JSON string>": the quotes add 2 bytes; the texts measured need no escapes.
        if (line->size() == size + 7) {
            return msSince(start);
        }
    }
    return std::nullopt;
}

// Pastes `text`, answering the pings that `pingEvery` asks for meanwhile; the paste's time and the
// answer line, and the ping round trips in `pings`.
std::optional<double> paste(integration::HelperProcess& helper, const std::string& id,
                            const std::string& text, std::string& answer,
                            std::vector<double>* pings = nullptr) {
    const auto sent = Clock::now();
    helper.writeLine(R"({"type":"paste","requestId":")" + id + R"(","text":")" + text + "\"}");
    int pingId = 0;
    Clock::time_point pingSent;
    bool pingPending = false;
    while (msSince(sent) < 5000) {
        if (pings != nullptr && !pingPending) {
            pingSent = Clock::now();
            helper.writeLine(R"({"type":"ping","requestId":"ping)" + std::to_string(pingId) + "\"}");
            pingPending = true;
        }
        auto line = helper.readLine(5s);
        if (!line) {
            break;
        }
        if (line->find("\"type\":\"pong\"") != std::string::npos) {
            pings->push_back(msSince(pingSent));
            pingPending = false;
            ++pingId;
            continue;
        }
        if (line->find("\"requestId\":\"" + id + "\"") != std::string::npos) {
            const double ms = msSince(sent);
            answer = *line;
            if (pingPending) {
                helper.readLine(1s);  // the last pong
            }
            return ms;
        }
    }
    return std::nullopt;
}

void report(const char* what, const std::vector<double>& ms) {
    std::printf("%-52s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu)\n", what, percentile(ms, 0.5),
                percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

void measurePaste() {
    auto window = entryWindow();
    if (!window) {
        std::printf("paste                                           (skipped: no GTK test window)\n");
        return;
    }
    integration::HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    helper.writeLine(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    helper.readLine(3s);

    std::string answer;
    std::vector<double> verified;
    std::vector<double> pings;
    for (int i = 0; i < 30; ++i) {
        auto ms = paste(helper, "p" + std::to_string(i), "word" + std::to_string(i) + " ", answer, &pings);
        if (ms && answer.find("\"verified\":true") != std::string::npos) {
            verified.push_back(*ms);
        }
        std::this_thread::sleep_for(600ms);  // the restore, so that every paste starts alike
    }
    report("paste -> pasteResult, GTK entry, verified", verified);
    std::printf("    last answer: %s\n", answer.c_str());
    report("ping -> pong while those pastes ran", pings);

    // 2,000 characters: a fresh window each, the time until the window holds the whole text.
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += "word" + std::to_string(i % 10) + " ";
    }
    text.resize(2000);
    std::vector<double> pasted;
    std::vector<double> typed;
    for (int i = 0; i < 5; ++i) {
        window = entryWindow();
        const auto start = Clock::now();
        if (paste(helper, "long" + std::to_string(i), text, answer)) {
            if (auto ms = untilWindowHolds(*window, text.size(), start)) {
                pasted.push_back(*ms);
            }
        }
        std::this_thread::sleep_for(600ms);
    }
    for (int i = 0; i < 2; ++i) {
        window = entryWindow();
        const auto start = Clock::now();
        const std::string command = "xdotool type --delay 0 '" + text + "'";
        if (std::system(command.c_str()) == 0) {
            if (auto ms = untilWindowHolds(*window, text.size(), start)) {
                typed.push_back(*ms);
            }
        }
    }
    report("2,000 characters: paste until the field holds them", pasted);
    report("2,000 characters: xdotool type --delay 0", typed);
    helper.writeLine(R"({"type":"shutdown"})");
    helper.waitForExit(5s);
}

}  // namespace tolva::bench
