#include "platform/linux/FfmpegAudioFileEncoder.hpp"

#include <cmath>
#include <mutex>
#include <system_error>

#include "platform/linux/FfmpegAudioFile.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace tolva::platform::linuxdesktop {

FfmpegAudioFileEncoder::FfmpegAudioFileEncoder() {
    // NOTE: FFmpeg's log level is process-wide. Its lines (a clamped bit rate, say) would land unformatted
    // among the helper's own on standard error.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

AudioFileEncoder::Created FfmpegAudioFileEncoder::create(const std::filesystem::path& path, double sampleRate,
                                                         std::uint32_t channelCount) {
    const double rate = std::round(sampleRate);
    if (rate != sampleRate || rate < 1 || rate > 384000 || channelCount < 1 || channelCount > 8) {
        return {AVERROR(EINVAL), nullptr};
    }
    return FfmpegAudioFile::open(path, static_cast<int>(rate), static_cast<int>(channelCount));
}

std::optional<std::uint64_t> FfmpegAudioFileEncoder::fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return size;
}

std::string FfmpegAudioFileEncoder::statusText(AudioFileStatus status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(status, text, sizeof text) < 0) {
        return {};
    }
    return text;
}

}  // namespace tolva::platform::linuxdesktop
