/*
 * Interleaved float samples are turned into AAC packets and written to a file through FFmpeg. open
 * sets up the muxer, encoder, stream and output in that order; write then spreads samples over the
 * planes of frame_, and a full frame goes through sendBufferedFrame to encode, which moves the
 * finished packets to the muxer. buffered_ and nextPts_ carry the position from one write to the
 * next. A bit rate has to be set before the first write, and close sends what is left and ends the
 * stream.
 */
#include "platform/linux/FfmpegAudioFile.hpp"

#include <algorithm>

#include "platform/linux/FfmpegLibrary.hpp"

namespace tolva::platform::linuxdesktop {

FfmpegAudioFile::FfmpegAudioFile(int sampleRate, int channelCount)
    : sampleRate_(sampleRate), channelCount_(channelCount) {}

FfmpegAudioFile::~FfmpegAudioFile() {
    close();
}

AudioFileEncoder::Created FfmpegAudioFile::open(const std::filesystem::path& path, int sampleRate,
                                                int channelCount) {
    std::unique_ptr<FfmpegAudioFile> file(new FfmpegAudioFile(sampleRate, channelCount));
    // Uses release and not close: open_ is still false here, so close would return at once and
    // free nothing, and no trailer belongs in a half-opened file.
    auto fail = [&](int status) {
        file->release();
        return AudioFileEncoder::Created{status, nullptr};
    };
    if (sampleRate <= 0 || channelCount <= 0) {
        return fail(AVERROR(EINVAL));
    }
    // The encoder is found and opened before avio_open runs, so a failure in these steps leaves an
    // existing file at the path untouched.
    file->encoder_ = ffmpeg().avcodec_find_encoder_by_name("aac");
    if (!file->encoder_) {
        return fail(AVERROR_ENCODER_NOT_FOUND);
    }
    if (int status = ffmpeg().avformat_alloc_output_context2(&file->format_, nullptr, "adts", path.c_str());
        status < 0) {
        return fail(status);
    }
    if (int status = file->openEncoder(0); status < 0) {
        return fail(status);
    }
    file->stream_ = ffmpeg().avformat_new_stream(file->format_, nullptr);
    if (!file->stream_) {
        return fail(AVERROR(ENOMEM));
    }
    file->stream_->time_base = file->codec_->time_base;
    if (int status = ffmpeg().avcodec_parameters_from_context(file->stream_->codecpar, file->codec_);
        status < 0) {
        return fail(status);
    }
    // Truncates an existing file.
    if (int status = ffmpeg().avio_open(&file->format_->pb, path.c_str(), AVIO_FLAG_WRITE); status < 0) {
        return fail(status);
    }
    if (int status = ffmpeg().avformat_write_header(file->format_, nullptr); status < 0) {
        return fail(status);
    }
    file->frame_ = ffmpeg().av_frame_alloc();
    file->packet_ = ffmpeg().av_packet_alloc();
    if (!file->frame_ || !file->packet_) {
        return fail(AVERROR(ENOMEM));
    }
    file->open_ = true;
    return {0, std::move(file)};
}

AudioFileStatus FfmpegAudioFile::openEncoder(std::int64_t bitRate) {
    // The new context stays in a local until it has opened, so on failure codec_ remains usable.
    // encoder_ and format_ must already be set, since both are read here.
    AVCodecContext* codec = ffmpeg().avcodec_alloc_context3(encoder_);
    if (!codec) {
        return AVERROR(ENOMEM);
    }
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sampleRate_;
    ffmpeg().av_channel_layout_default(&codec->ch_layout, channelCount_);
    codec->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample per channel, which lets nextPts_ be a plain sample count.
    codec->time_base = AVRational{1, sampleRate_};
    if (bitRate > 0) {
        codec->bit_rate = bitRate;
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (int status = ffmpeg().avcodec_open2(codec, encoder_, nullptr); status < 0) {
        ffmpeg().avcodec_free_context(&codec);
        return status;
    }
    ffmpeg().avcodec_free_context(&codec_);
    codec_ = codec;
    frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    return 0;
}

AudioFileStatus FfmpegAudioFile::setClientFormat(ClientFormat format) {
    // No conversion: the samples must already be at the file's rate and channel count.
    if (format.sampleRate != sampleRate_ ||
        format.channelCount != static_cast<std::uint32_t>(channelCount_)) {
        return AVERROR(EINVAL);
    }
    return 0;
}

AudioFileStatus FfmpegAudioFile::setBitRate(std::uint32_t bitsPerSecond) {
    // Replacing the encoder after samples went in would lose those it still holds, hence the
    // refusal once written_ is set.
    if (!open_ || written_) {
        return AVERROR(EBUSY);
    }
    if (bitsPerSecond == 0) {
        return AVERROR(EINVAL);
    }
    // A fresh encoder at the new rate replaces the current one only once it has opened. The stream's
    // parameters describe the same rate, profile and channels either way.
    if (int status = openEncoder(bitsPerSecond); status < 0) {
        return status;
    }
    // Taken from the opened codec and not from the argument, so a rate the encoder adjusted is the
    // one recorded.
    stream_->codecpar->bit_rate = codec_->bit_rate;
    return 0;
}

AudioFileStatus FfmpegAudioFile::write(const float* samples, std::size_t count) {
    if (!open_) {
        return AVERROR(EBADF);
    }
    written_ = true;
    AudioFileStatus result = 0;
    std::size_t done = 0;  // frames (samples per channel) taken
    // count covers all channels together, so 3000 stereo values are 1500 frames. With a frame size
    // of 1024 and nothing buffered, 1024 are sent and 476 stay in frame_; the next write first
    // takes up to 548 to fill it.
    const std::size_t total = count / static_cast<std::size_t>(channelCount_);
    while (done < total) {
        if (buffered_ == 0) {
            frame_->nb_samples = frameSize_;
            frame_->format = codec_->sample_fmt;
            frame_->sample_rate = sampleRate_;
            if (!frame_->buf[0]) {
                ffmpeg().av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
                if (int status = ffmpeg().av_frame_get_buffer(frame_, 0); status < 0) {
                    return status;
                }
            }
            // The encoder may still hold a reference to the last frame it was given.
            if (int status = ffmpeg().av_frame_make_writable(frame_); status < 0) {
                return status;
            }
        }
        const auto take =
            std::min<std::size_t>(total - done, static_cast<std::size_t>(frameSize_ - buffered_));
        for (int c = 0; c < channelCount_; ++c) {
            auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]) + buffered_;
            // Channel c starts at offset c and advances by the channel count: in stereo, channel 1
            // reads samples 1, 3, 5 and so on into its own plane.
            const float* source = samples + done * static_cast<std::size_t>(channelCount_) + c;
            for (std::size_t i = 0; i < take; ++i) {
                plane[i] = source[i * static_cast<std::size_t>(channelCount_)];
            }
        }
        buffered_ += static_cast<int>(take);
        done += take;
        if (buffered_ == frameSize_) {
            // The first error is kept while the remaining samples are still consumed. The loop
            // advances even then, because sendBufferedFrame resets buffered_ before it encodes.
            if (int status = sendBufferedFrame(); status < 0 && result == 0) {
                result = status;
            }
        }
    }
    ffmpeg().avio_flush(format_->pb);
    // avio_flush returns nothing, so a failed disk write shows up only in the context's error
    // field.
    if (result == 0 && format_->pb->error < 0) {
        result = format_->pb->error;
    }
    return result;
}

AudioFileStatus FfmpegAudioFile::sendBufferedFrame() {
    frame_->nb_samples = buffered_;
    frame_->pts = nextPts_;
    nextPts_ += buffered_;
    buffered_ = 0;
    return encode(frame_);
}

AudioFileStatus FfmpegAudioFile::encode(AVFrame* frame) {
    int status = ffmpeg().avcodec_send_frame(codec_, frame);
    if (status < 0) {
        return status;
    }
    AudioFileStatus result = 0;
    // One frame may yield no packet or several. Draining until EAGAIN leaves the encoder ready for
    // the next frame; EOF ends the drain after a null frame. Neither is an error.
    while ((status = ffmpeg().avcodec_receive_packet(codec_, packet_)) >= 0) {
        packet_->stream_index = stream_->index;
        ffmpeg().av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        if (int written = ffmpeg().av_write_frame(format_, packet_); written < 0 && result == 0) {
            result = written;
        }
        // av_write_frame leaves the packet's reference with the caller, so it is dropped here
        // before packet_ is used again.
        ffmpeg().av_packet_unref(packet_);
    }
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF && result == 0) {
        result = status;
    }
    return result;
}

void FfmpegAudioFile::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    if (buffered_ > 0) {
        // An encoder that cannot take a short last frame gets silence up to the full size: with
        // 476 samples buffered, 476 to 1023 are zeroed.
        if (!(encoder_->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            for (int c = 0; c < channelCount_; ++c) {
                auto* plane = reinterpret_cast<float*>(frame_->extended_data[c]);
                std::fill(plane + buffered_, plane + frameSize_, 0.0f);
            }
            buffered_ = frameSize_;
        }
        (void)sendBufferedFrame();
    }
    (void)encode(nullptr);
    // Must follow the null frame above, which brings out the packets the encoder held back.
    ffmpeg().av_write_trailer(format_);
    release();
}

void FfmpegAudioFile::release() {
    // Works on a partly built object too, since these free functions accept null pointers. The
    // output is closed before the format context that holds its pointer, and stream_ is just
    // cleared because that context owns it.
    ffmpeg().av_packet_free(&packet_);
    ffmpeg().av_frame_free(&frame_);
    ffmpeg().avcodec_free_context(&codec_);
    if (format_) {
        ffmpeg().avio_closep(&format_->pb);
        ffmpeg().avformat_free_context(format_);
        format_ = nullptr;
    }
    stream_ = nullptr;
}

}  // namespace tolva::platform::linuxdesktop
