// AAC files of the FFmpeg backend, checked with the ffprobe and ffmpeg command lines: the stream's format,
// its length, a tone's pitch, a file cut anywhere and a writer killed mid-file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/FfmpegAudioFileEncoder.hpp"

namespace tolva::platform::linuxdesktop {
namespace {

namespace fs = std::filesystem;

constexpr int rate = 16000;
constexpr int frame = 1024;  // samples of one AAC frame; the decoder's output starts with one of priming

// The standard output of `command`, empty when it failed.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    return pclose(pipe) == 0 ? out : std::string();
}

bool haveTools() {
    return !run("command -v ffprobe && command -v ffmpeg").empty();
}

// `path` decoded to 16 kHz mono float samples; `ok` false when ffmpeg failed.
std::vector<float> decoded(const fs::path& path, bool* ok = nullptr) {
    const std::string raw = run("ffmpeg -v quiet -nostdin -i '" + path.string() +
                                "' -f f32le -ac 1 -ar 16000 - 2>/dev/null && echo -n ok");
    const bool succeeded = raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "ok") == 0;
    if (ok) {
        *ok = succeeded;
    }
    std::vector<float> samples(succeeded ? (raw.size() - 2) / sizeof(float) : 0);
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<float> tone(double hertz, int count, double amplitude = 0.5) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate));
    }
    return samples;
}

// Power of `samples` at `hertz` (Goertzel).
double power(const std::vector<float>& samples, std::size_t from, std::size_t count, double hertz) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hertz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

class AACFileTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!haveTools()) {
            GTEST_SKIP() << "needs ffprobe and ffmpeg on PATH";
        }
        dir = fs::temp_directory_path() / ("tolva-aac-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A 16 kHz mono file at `dir/name`, set up as the meeting writer sets it up.
    std::unique_ptr<AudioFile> open(const fs::path& path) {
        auto created = encoder.create(path, rate, 1);
        EXPECT_EQ(created.status, 0) << encoder.statusText(created.status);
        if (created.file) {
            EXPECT_EQ(created.file->setClientFormat({rate, 1}), 0);
            EXPECT_EQ(created.file->setBitRate(32000), 0);
        }
        return std::move(created.file);
    }
    // `samples` and then `silence` zeros, a second at a time, written to a closed file at `dir/name`.
    fs::path written(const std::string& name, const std::vector<float>& samples, int silence = 0) {
        auto file = open(dir / name);
        if (!file) {
            return dir / name;
        }
        EXPECT_EQ(file->write(samples.data(), samples.size()), 0);
        const std::vector<float> zeros(rate);
        for (int left = silence; left > 0; left -= rate) {
            EXPECT_EQ(file->write(zeros.data(), static_cast<std::size_t>(std::min(left, rate))), 0);
        }
        file->close();
        EXPECT_GT(encoder.fileSize(dir / name).value_or(0), 0u);
        return dir / name;
    }

    FfmpegAudioFileEncoder encoder;
    fs::path dir;
};

TEST_F(AACFileTest, AFileIsAnADTSStreamOfAACLowComplexityAt16kMono) {
    const auto path = written("mic.aac", tone(440, 3 * rate));
    const auto probe =
        run("ffprobe -v error -show_entries format=format_name:stream=codec_name,profile,"
            "sample_rate,channels -of default=noprint_wrappers=1 '" +
            path.string() + "'");
    EXPECT_THAT(probe, testing::HasSubstr("codec_name=aac\n"));
    EXPECT_THAT(probe, testing::HasSubstr("profile=LC\n"));
    EXPECT_THAT(probe, testing::HasSubstr("sample_rate=16000\n"));
    EXPECT_THAT(probe, testing::HasSubstr("channels=1\n"));
    EXPECT_THAT(probe, testing::HasSubstr("format_name=aac\n"));
    std::ifstream in(path, std::ios::binary);
    unsigned char header[2] = {};
    in.read(reinterpret_cast<char*>(header), 2);
    EXPECT_EQ(header[0], 0xFF) << "no file header before the first frame's sync word";
    EXPECT_EQ(header[1] & 0xF0, 0xF0);
}

TEST_F(AACFileTest, TheDecodedLengthIsTheWrittenOnePlusTheEncodersPriming) {
    // Lengths on and off frame boundaries, with silence written in pieces.
    for (int samples : {1, frame, 16000, 16001, 5 * rate + 333}) {
        SCOPED_TRACE(samples);
        const auto path = written("len.aac", tone(440, samples / 2), samples - samples / 2);
        bool ok = false;
        const auto decodedSamples = static_cast<int>(decoded(path, &ok).size());
        ASSERT_TRUE(ok);
        EXPECT_GE(decodedSamples, samples + frame);
        EXPECT_LT(decodedSamples, samples + 2 * frame) << "at most the rest of the last frame beyond it";
    }
}

TEST_F(AACFileTest, ATonesPitchAndLevelSurviveEncoding) {
    const auto path = written("tone.aac", tone(440, 2 * rate));
    const auto samples = decoded(path);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(2 * rate));
    // One second from the middle, past the priming and the encoder's start-up.
    const std::size_t from = rate / 2, count = rate;
    const double at440 = power(samples, from, count, 440);
    for (double other : {220.0, 330.0, 415.0, 466.0, 550.0, 880.0, 1320.0}) {
        EXPECT_GT(at440, 100 * power(samples, from, count, other)) << other << " Hz";
    }
    double energy = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        energy += samples[i] * samples[i];
    }
    EXPECT_NEAR(std::sqrt(energy / count), 0.5 / std::sqrt(2.0), 0.05) << "RMS of a half-scale sine";
}

TEST_F(AACFileTest, TheEncoderIsAskedFor32kbps) {
    // White noise keeps the encoder at its rate rather than below it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> samples(10 * rate);
    for (auto& s : samples) {
        s = noise(random);
    }
    const auto path = written("noise.aac", samples);
    const double kbps = static_cast<double>(fs::file_size(path)) * 8 / 10 / 1000;
    EXPECT_GT(kbps, 24);
    EXPECT_LT(kbps, 40);
}

TEST_F(AACFileTest, CreatingOverAnExistingFileReplacesIt) {
    const auto path = dir / "mic.aac";
    std::ofstream(path) << std::string(100000, 'x');
    open(path)->close();
    EXPECT_LT(encoder.fileSize(path).value_or(100000), 1000u);
}

TEST_F(AACFileTest, AFileInAMissingDirectoryCannotBeCreated) {
    auto created = encoder.create(dir / "gone" / "mic.aac", rate, 1);
    EXPECT_EQ(created.status, -ENOENT);
    EXPECT_FALSE(created.file);
    EXPECT_EQ(encoder.statusText(created.status), "No such file or directory");
    EXPECT_FALSE(encoder.fileSize(dir / "gone" / "mic.aac"));
}

TEST_F(AACFileTest, ACopyCutAtAnyByteDecodesUpToTheCut) {
    const auto path = written("cut.aac", tone(440, 10 * rate));
    const auto whole = static_cast<std::size_t>(fs::file_size(path));
    std::string bytes(whole, '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(whole));

    const auto seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < 5; ++round) {
        const auto cut = std::uniform_int_distribution<std::size_t>(1, whole - 1)(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", cut at byte " + std::to_string(cut));
        // Whole ADTS frames before the cut: each header gives its frame's length in bytes.
        std::size_t frames = 0;
        for (std::size_t at = 0; at + 7 <= cut;) {
            const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            ASSERT_EQ(h[0], 0xFF);
            const std::size_t length = ((h[3] & 0x03u) << 11) | (h[4] << 3) | (h[5] >> 5);
            if (at + length > cut) {
                break;
            }
            ++frames;
            at += length;
        }
        const auto part = dir / "part.aac";
        std::ofstream(part, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(cut));
        bool ok = false;
        const auto samples = decoded(part, &ok);
        if (!ok) {
            // ffmpeg cannot tell the format of a file cut inside its first frames; there is nothing to lose.
            EXPECT_LE(frames, 1u) << "a file with whole frames that does not decode";
            continue;
        }
        EXPECT_GE(samples.size(), frames * frame);
        EXPECT_LE(samples.size(), (frames + 1) * frame);
    }
}

TEST_F(AACFileTest, AKilledWriterLeavesAFileThatDecodesUpToItsLastWrite) {
    const auto path = dir / "killed.aac";
    const int seconds = 3;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (auto file = encoder.create(path, rate, 1).file) {
            // Written as the recorder writes, in pieces of 200 ms.
            const auto samples = tone(440, rate / 5);
            for (int i = 0; i < seconds * 5; ++i) {
                (void)file->write(samples.data(), samples.size());
            }
            raise(SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    bool ok = false;
    const auto samples = decoded(path, &ok);
    ASSERT_TRUE(ok);
    // All but the samples the encoder still held back: the last frame it was given and its look-ahead.
    EXPECT_GE(samples.size(), static_cast<std::size_t>(seconds * rate - 2 * frame));
    EXPECT_LE(samples.size(), static_cast<std::size_t>(seconds * rate + frame));
}

TEST_F(AACFileTest, TheFileTakesOnlySamplesInItsOwnFormatAndItsBitRateBeforeTheFirstWrite) {
    auto created = encoder.create(dir / "raw.aac", rate, 1);
    ASSERT_EQ(created.status, 0);
    auto& file = *created.file;
    EXPECT_NE(file.setClientFormat({48000, 1}), 0);
    EXPECT_NE(file.setClientFormat({16000, 2}), 0);
    EXPECT_EQ(file.setClientFormat({16000, 1}), 0);
    EXPECT_EQ(file.setBitRate(32000), 0);
    const float sample = 0;
    EXPECT_EQ(file.write(&sample, 1), 0);
    EXPECT_NE(file.setBitRate(64000), 0);
    file.close();
    EXPECT_NE(file.write(&sample, 1), 0) << "a closed file takes nothing";
    file.close();
}

}  // namespace
}  // namespace tolva::platform::linuxdesktop
