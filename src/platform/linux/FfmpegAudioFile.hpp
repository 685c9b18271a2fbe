#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/AudioFileEncoder.hpp"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace tolva::platform::linuxdesktop {

// One ADTS AAC file: samples are gathered into the encoder's 1024-sample frames; every packet the encoder
// hands back is muxed and the file's buffer flushed before `write` returns, so that the file on disk always
// ends on a whole packet (the encoder itself holds back a frame or two of samples).
class FfmpegAudioFile final : public AudioFile {
  public:
    // The file at `path` replaced by an empty ADTS stream, or the failing status.
    static AudioFileEncoder::Created open(const std::filesystem::path& path, int sampleRate,
                                          int channelCount);

    ~FfmpegAudioFile() override;
    FfmpegAudioFile(const FfmpegAudioFile&) = delete;
    FfmpegAudioFile& operator=(const FfmpegAudioFile&) = delete;

    AudioFileStatus setClientFormat(ClientFormat format) override;
    AudioFileStatus setBitRate(std::uint32_t bitsPerSecond) override;
    AudioFileStatus write(const float* samples, std::size_t count) override;
    void close() override;

  private:
    FfmpegAudioFile(int sampleRate, int channelCount);

    // An opened encoder at `bitRate` (0: the encoder's default) in `codec_`, or the failing status.
    AudioFileStatus openEncoder(std::int64_t bitRate);
    // Sends `frame` (null: the end of the stream) and muxes every packet that comes back.
    AudioFileStatus encode(AVFrame* frame);
    AudioFileStatus sendBufferedFrame();
    void release();

    const int sampleRate_;
    const int channelCount_;
    const AVCodec* encoder_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;  // the frame being filled
    AVPacket* packet_ = nullptr;
    int frameSize_ = 0;         // samples per channel of a frame
    int buffered_ = 0;          // samples per channel in `frame_`
    std::int64_t nextPts_ = 0;  // of `frame_`, in samples
    bool written_ = false;      // samples were given
    bool open_ = false;
};

}  // namespace tolva::platform::linuxdesktop
