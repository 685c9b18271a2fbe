#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct pa_context pa_context;
typedef struct pa_stream pa_stream;

namespace tolva::platform::linuxdesktop {

// One record stream of interleaved 32-bit floats from a source of the sound server, or, with
// `sinkInput`, from one playback stream only (through the monitor source of its sink). The stream stays
// on its source (it is never moved by the server).
//
// Everything here runs with the context lock held: the operations are called under it, and the callbacks
// run on the client library's thread, which holds it. Once closeLocked returns, no callback runs again.
class PulseRecordStream {
  public:
    enum class State { closed, opening, ready, failed };

    struct Options {
        std::string source;
        std::uint32_t rate = 0;
        std::uint32_t channels = 0;
        std::optional<std::uint32_t> sinkInput;  // record only this playback stream of the monitored sink
        std::string name = "Meeting audio";
        std::uint32_t fragmentFrames = 1024;
    };
    // A piece of whole frames as the server hands it out; `samples` is null for a hole (lost data).
    using OnPiece = std::function<void(const float* samples, std::size_t frames)>;
    // The stream became ready or failed.
    using OnState = std::function<void(State state)>;

    PulseRecordStream() = default;
    ~PulseRecordStream();  // the owner closes it first, under the lock
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Starts opening; 0, or the server's error code when the request could not even be made.
    int openLocked(pa_context* context, const Options& options, OnPiece onPiece, OnState onState);
    void closeLocked();

    // The hardware model's status for a server error code: the server's code, except that a refusal
    // (access denied) is audio::permissionsError, which callers compare against.
    static std::int32_t status(int error);
    // Host time (CLOCK_MONOTONIC nanoseconds) of the first of `frames` frames at `rate` that have just
    // arrived.
    static std::uint64_t firstFrameTime(std::size_t frames, std::uint32_t rate);

    // Host times of the frames of one stream: consecutive pieces get consecutive times, anchored at the
    // arrival of the first piece and re-anchored when arrivals drift more than `maxDrift` from them (lost
    // data, a stalled stream, a backlog), so that the times neither jitter with the server's burst sizes
    // nor run off. The drift allowed stays within the meeting timeline's tolerance (0.1 s).
    class Timeline {
      public:
        static constexpr std::uint64_t maxDrift = 80'000'000;  // nanoseconds

        explicit Timeline(std::uint32_t rate) : rate_(rate) {}
        // The host time of the first of `frames` frames that have just arrived.
        std::uint64_t next(std::size_t frames);

      private:
        std::uint32_t rate_;
        bool anchored_ = false;
        std::uint64_t anchor_ = 0;
        std::uint64_t frames_ = 0;
    };

    State state() const { return state_; }
    int error() const { return error_; }  // the server's error code once failed

  private:
    static void onStateChange(pa_stream* stream, void* self);
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);

    pa_stream* stream_ = nullptr;
    State state_ = State::closed;
    int error_ = 0;
    std::size_t frameBytes_ = 0;
    OnPiece onPiece_;
    OnState onState_;
};

}  // namespace tolva::platform::linuxdesktop
