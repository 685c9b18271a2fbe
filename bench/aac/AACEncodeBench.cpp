// Encoding speed of a meeting file: 60 s of 16 kHz mono through AACWriter on the FFmpeg backend, written in
// the recorder's 200 ms pieces, beside the ffmpeg command line encoding the same samples to the same format
// (native aac encoder, 32 kbit/s, adts, one thread). Both report the realtime factor of one core: seconds of
// audio per CPU second, the command line's CPU time being that of its whole process (start-up included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/FfmpegAudioFileEncoder.hpp"
#include "tolva-helper/AACWriter.hpp"

namespace tolva::bench {
namespace {

namespace fs = std::filesystem;

constexpr int rate = 16000;
constexpr int seconds = 60;
constexpr std::size_t piece = rate / 5;  // one recorder tick

// A voice-band mixture: a tone gliding between 200 and 400 Hz, its harmonic and a little noise.
const std::vector<float>& samples() {
    static const std::vector<float> mixture = [] {
        std::vector<float> s(static_cast<std::size_t>(seconds * rate));
        std::mt19937 random(1);
        std::normal_distribution<float> noise(0, 0.02f);
        double phase = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += 2 * std::numbers::pi * (300 + 100 * std::sin(2 * std::numbers::pi * 0.5 * t)) / rate;
            s[i] = static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(2 * phase)) + noise(random);
        }
        return s;
    }();
    return mixture;
}

// A directory of this run's files, removed at exit.
const fs::path& directory() {
    static const struct Directory {
        Directory() : path(fs::temp_directory_path() / ("tolva-aac-bench-" + std::to_string(getpid()))) {
            fs::create_directories(path);
        }
        ~Directory() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        fs::path path;
    } dir;
    return dir.path;
}

void BM_AACWriter60s(benchmark::State& state) {
    platform::linuxdesktop::FfmpegAudioFileEncoder encoder;
    const auto& all = samples();
    const auto path = directory() / "writer.aac";
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto writer = app::AACWriter::create(encoder, path);
        if (!writer.ok()) {
            state.SkipWithError(writer.error().description().c_str());
            return;
        }
        for (std::size_t at = 0; at < all.size(); at += piece) {
            if (writer->write(std::span(all).subspan(at, std::min(piece, all.size() - at)))) {
                state.SkipWithError("write failed");
                return;
            }
        }
        bytes = writer->close();
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
    state.counters["kbit/s"] = static_cast<double>(bytes) * 8 / seconds / 1000;
}

// CPU seconds (user and system) of `command` run by the shell, or a negative value when it failed.
double childCpuSeconds(const std::string& command) {
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

void BM_FfmpegCommandLine60s(benchmark::State& state) {
    const auto raw = directory() / "samples.f32";
    {
        const auto& all = samples();
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size() * 4));
    }
    const auto out = directory() / "command-line.aac";
    // `exec` so that the measured child is ffmpeg itself, not a shell waiting for it.
    const std::string command =
        "exec ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -f f32le -ar 16000 "
        "-ac 1 -i '" +
        raw.string() + "' -c:a aac -b:a 32000 -f adts '" + out.string() + "'";
    double cpu = 0;
    for (auto _ : state) {
        const double used = childCpuSeconds(command);
        if (used < 0) {
            state.SkipWithError("the ffmpeg command line failed");
            return;
        }
        cpu += used;
        state.SetIterationTime(used);
    }
    state.counters["realtime"] = static_cast<double>(state.iterations()) * seconds / cpu;
    state.counters["kbit/s"] = static_cast<double>(fs::file_size(out)) * 8 / seconds / 1000;
}

BENCHMARK(BM_AACWriter60s)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FfmpegCommandLine60s)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace
}  // namespace tolva::bench
