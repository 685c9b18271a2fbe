/*
 * Requests are checked here before an FFmpeg file is opened, and FFmpeg's status codes are turned
 * into text. Both paths ask FfmpegLibrary::get first, because ffmpeg() dereferences its result.
 */
#include "platform/linux/FfmpegAudioFileEncoder.hpp"

#include <cmath>
#include <system_error>

#include "platform/linux/FfmpegAudioFile.hpp"
#include "platform/linux/FfmpegLibrary.hpp"

namespace tolva::platform::linuxdesktop {

FfmpegAudioFileEncoder::FfmpegAudioFileEncoder() = default;

AudioFileEncoder::Created FfmpegAudioFileEncoder::create(const std::filesystem::path& path, double sampleRate,
                                                         std::uint32_t channelCount) {
    const double rate = std::round(sampleRate);
    // Rounding must change nothing, so 44100.5 is refused, and so is NaN, which is unequal to
    // itself. The upper bounds also keep the casts to int below in range.
    if (rate != sampleRate || rate < 1 || rate > 384000 || channelCount < 1 || channelCount > 8) {
        return {AVERROR(EINVAL), nullptr};
    }
    if (FfmpegLibrary::get() == nullptr) {
        return {AVERROR(ENOSYS), nullptr};  // `statusText` says what is missing
    }
    return FfmpegAudioFile::open(path, static_cast<int>(rate), static_cast<int>(channelCount));
}

std::optional<std::uint64_t> FfmpegAudioFileEncoder::fileSize(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload turns a missing file into none instead of an exception.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    return size;
}

std::string FfmpegAudioFileEncoder::statusText(AudioFileStatus status) {
    if (FfmpegLibrary::get() == nullptr) {
        return FfmpegLibrary::failure();
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (ffmpeg().av_strerror(status, text, sizeof text) < 0) {
        return {};
    }
    return text;
}

}  // namespace tolva::platform::linuxdesktop
