#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "helper/Result.hpp"
#include "platform/AudioFileEncoder.hpp"
#include "tolva-helper/CoreAudioError.hpp"

namespace tolva::app {

// Writes one channel of a meeting: mono float samples at 16 kHz into an AAC file in an ADTS stream at
// 16 kHz mono, the encoder asked for 32 kbit/s. Used from one queue only (the meeting recorder's); it has
// no lock. Failures carry the file's name: "creating mic.aac", "setting the client format", "writing
// mic.aac". Open from creation until `close`; after it every write does nothing.
class AACWriter {
  public:
    // Creates (or replaces) the file at `path`. A refused bit rate is logged and leaves the encoder at its
    // default; a refused client format closes the half-made file (which stays on disk) and fails.
    static helper::Result<AACWriter, CoreAudioError> create(platform::AudioFileEncoder& encoder,
                                                            std::filesystem::path path);

    AACWriter(AACWriter&& other) noexcept = default;
    AACWriter& operator=(AACWriter&& other) noexcept;
    // Closes the file.
    ~AACWriter();

    // Appends `samples` in one call to the encoder; an empty slice makes none. After a failure the writer
    // stays open.
    [[nodiscard]] std::optional<CoreAudioError> write(std::span<const float> samples);
    // Appends `count` zero samples from one shared block, in pieces of at most a second; the first failing
    // piece ends it. A count below 1 writes nothing.
    [[nodiscard]] std::optional<CoreAudioError> writeSilence(std::int64_t count);
    // Finishes the file (once) and returns its size in bytes, 0 when the size cannot be read.
    std::uint64_t close();

    const std::filesystem::path& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }

    // Samples in the shared silence block: one second at the meeting rate.
    static constexpr std::int64_t silenceBlockSamples = 16000;

  private:
    AACWriter(platform::AudioFileEncoder& encoder, std::filesystem::path path);

    void dispose();
    CoreAudioError failure(std::string what, platform::AudioFileStatus status) const;

    platform::AudioFileEncoder* encoder_;
    std::filesystem::path path_;
    std::unique_ptr<platform::AudioFile> file_;
};

}  // namespace tolva::app
