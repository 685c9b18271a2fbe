#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tolva::platform {

// The service that encodes audio files: AAC in an ADTS stream (raw AAC frames of 1024 samples, each with
// its own header and no file header), fed with packed 32-bit float samples. A status of 0 is success;
// anything else is the service's own failure code, never 0.
using AudioFileStatus = std::int32_t;

// One AAC file being written. Not thread-safe: its owner uses it from one thread or queue at a time.
class AudioFile {
  public:
    // The samples the file is given: packed 32-bit floats.
    struct ClientFormat {
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
    };

    // Destroying an open file closes it.
    virtual ~AudioFile() = default;

    // Declares the samples that `write` will be given. Refused (a status) when the file cannot take them.
    virtual AudioFileStatus setClientFormat(ClientFormat format) = 0;
    // Asks the encoder for `bitsPerSecond`. A refusal (a status) leaves the encoder at its default rate and
    // the file usable. Only before the first `write`.
    virtual AudioFileStatus setBitRate(std::uint32_t bitsPerSecond) = 0;
    // Appends `count` samples in the client format. Every packet the encoder has produced is in the file
    // when it returns (the encoder holds back a frame or two of samples), so the file of a writer that is
    // killed decodes up to shortly before its last write. After a failure the file stays open; whether
    // later writes succeed is the service's matter.
    virtual AudioFileStatus write(const float* samples, std::size_t count) = 0;
    // Encodes what is buffered, flushes the encoder and finishes the file; then every write is refused.
    // Closing twice does nothing the second time.
    virtual void close() = 0;
};

class AudioFileEncoder {
  public:
    struct Created {
        AudioFileStatus status = 0;
        std::unique_ptr<AudioFile> file;  // present when `status` is 0
    };

    virtual ~AudioFileEncoder() = default;

    // Creates (or replaces) the file at `path`, stored as AAC LC at `sampleRate` with `channelCount`
    // channels in an ADTS stream.
    virtual Created create(const std::filesystem::path& path, double sampleRate,
                           std::uint32_t channelCount) = 0;
    // The size in bytes of the file at `path`, absent when it cannot be read.
    virtual std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) = 0;
    // The service's own words for a failure status, empty when it has none.
    virtual std::string statusText(AudioFileStatus status) = 0;
};

}  // namespace tolva::platform
