#pragma once

#include "platform/AudioFileEncoder.hpp"

namespace tolva::platform::linuxdesktop {

// AAC files through FFmpeg: libavcodec's native `aac` encoder (AAC LC) and libavformat's `adts` muxer.
// Statuses are FFmpeg's error codes (negative errno values among them). Creating the first encoder
// silences FFmpeg's own logging for the process, since standard error carries only the helper's lines.
class FfmpegAudioFileEncoder final : public AudioFileEncoder {
  public:
    FfmpegAudioFileEncoder();

    Created create(const std::filesystem::path& path, double sampleRate, std::uint32_t channelCount) override;
    std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) override;
    std::string statusText(AudioFileStatus status) override;
};

}  // namespace tolva::platform::linuxdesktop
