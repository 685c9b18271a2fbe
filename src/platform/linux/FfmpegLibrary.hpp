#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace tolva::platform::linuxdesktop {

// The FFmpeg functions the meeting files use, loaded from FFmpeg's shared libraries when they are first
// needed instead of being linked: linked, they bring some 140 shared libraries (every codec FFmpeg was
// built with) whose loading cost the helper about 45 ms before its first line. Loaded once, on any thread;
// FFmpeg's own logging is switched off as it loads (its level is process-wide, and its lines would land
// unformatted among the helper's).
struct FfmpegLibrary {
#define TOLVA_FFMPEG_FUNCTIONS(X)      \
    X(av_channel_layout_copy)          \
    X(av_channel_layout_default)       \
    X(av_frame_alloc)                  \
    X(av_frame_free)                   \
    X(av_frame_get_buffer)             \
    X(av_frame_make_writable)          \
    X(av_log_set_level)                \
    X(av_packet_alloc)                 \
    X(av_packet_free)                  \
    X(av_packet_rescale_ts)            \
    X(av_packet_unref)                 \
    X(av_strerror)                     \
    X(av_write_frame)                  \
    X(av_write_trailer)                \
    X(avcodec_alloc_context3)          \
    X(avcodec_find_encoder_by_name)    \
    X(avcodec_free_context)            \
    X(avcodec_open2)                   \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_packet)          \
    X(avcodec_send_frame)              \
    X(avformat_alloc_output_context2)  \
    X(avformat_free_context)           \
    X(avformat_new_stream)             \
    X(avformat_write_header)           \
    X(avio_closep)                     \
    X(avio_flush)                      \
    X(avio_open)

#define TOLVA_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    TOLVA_FFMPEG_FUNCTIONS(TOLVA_FFMPEG_POINTER)
#undef TOLVA_FFMPEG_POINTER

    // The functions, or null when a library or a function could not be loaded (`failure` says why).
    static const FfmpegLibrary* get();
    static std::string failure();
};

// The loaded functions; only once `FfmpegLibrary::get` has returned them.
inline const FfmpegLibrary& ffmpeg() {
    return *FfmpegLibrary::get();
}

}  // namespace tolva::platform::linuxdesktop
