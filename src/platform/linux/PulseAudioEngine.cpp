/*
 * Records from a PulseAudio source and hands fixed-size buffers, one float array per channel, to a
 * tap. start() opens a stream and leaves the outcome to its state callback or a timer; once it is
 * ready, becomeLive() numbers the run and sets the read callback, which feeds take() and
 * deliver(). start(), stop() and the tap setters work under the context lock. Completions and
 * change reports leave as tasks on a TaskRunner; they hold the shared Delivery and compare its
 * counters before calling out, so that stop() voids those still queued.
 */
#include "platform/linux/PulseAudioEngine.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr auto noServer = "the sound server is not available";

}  // namespace

// The observer and the run it reports for, shared with the tasks that carry a report, so that a report
// of a stopped run, or one that arrives after the engine is gone, is dropped.
struct PulseAudioEngine::Delivery {
    // Guards the fields below. start() takes it inside the context lock, through postStart(), so
    // code holding it must not ask for the context lock, or two threads could deadlock.
    std::mutex mutex;
    TaskRunner* queue = nullptr;
    std::function<void()> onChange;
    std::uint64_t run = 0;    // 0 while stopped
    bool missed = false;      // a change of this run came while nobody observed
    std::uint64_t stops = 0;  // counts stop(): a start's completion posted before one is dropped
};

PulseAudioEngine::PulseAudioEngine(PulseContext& pulse, PulseAudioHardware& hardware)
    : pulse_(pulse), hardware_(hardware), delivery_(std::make_shared<Delivery>()) {
    devicesObserver_ = hardware_.observeDevices(
        [this](const PulseDevices& devices, std::uint64_t refresh) { onDevices(devices, refresh); });
}

PulseAudioEngine::~PulseAudioEngine() {
    // The stream's callbacks and the device observer hold a bare `this`, so both are taken away
    // before the members go.
    stop();
    hardware_.unobserveDevices(devicesObserver_);
    std::lock_guard lock(delivery_->mutex);
    delivery_->onChange = nullptr;
}

std::optional<PulseDevice> PulseAudioEngine::target() {
    // 0 means to follow the default. A chosen device that is gone, or is a sink, gives nothing
    // instead of falling back to the default.
    if (inputDevice_ == 0) {
        return hardware_.defaultSource();
    }
    auto device = hardware_.device(inputDevice_);
    return device && !device->isSink ? device : std::nullopt;
}

AudioStatus PulseAudioEngine::setInputDevice(AudioObjectID device) {
    auto found = hardware_.device(device);
    if (!found || found->isSink) {
        return audio::badObject;
    }
    inputDevice_ = device;
    // The remembered format belonged to the previous device; without it start() uses the new
    // device's own.
    format_.reset();
    return audio::noError;
}

// Has a side effect: the answer is kept in format_ for start(), and a query that finds no usable
// device clears an earlier one.
AudioEngine::Format PulseAudioEngine::inputFormat() {
    auto device = target();
    if (!device || device->sampleRate == 0 || device->channelCount == 0) {
        format_.reset();
        return {};
    }
    format_ = Format{static_cast<double>(device->sampleRate), device->channelCount};
    return *format_;
}

void PulseAudioEngine::installTap(std::uint32_t bufferFrames, TapBlock block) {
    pulse_.withLock([&](pa_context*) {
        tap_ = std::move(block);
        // A size of 0 would leave the interleaved buffer empty, and take() drops all audio then.
        bufferFrames_ = std::max<std::uint32_t>(bufferFrames, 1);
        prepareBuffers();
    });
}

void PulseAudioEngine::removeTap() {
    pulse_.withLock([&](pa_context*) {
        tap_ = nullptr;
        prepareBuffers();
    });
}

// Fits the buffers to bufferFrames_ and channelCount_ and discards audio gathered so far. 480
// frames of 2 channels need 960 interleaved floats and two vectors of 480. The pointers are
// collected once channels_ is complete, as they refer to its storage and must be renewed whenever
// it is reassigned.
void PulseAudioEngine::prepareBuffers() {
    filledBytes_ = 0;
    interleaved_.assign(static_cast<std::size_t>(bufferFrames_) * channelCount_, 0.0f);
    channels_.assign(channelCount_, std::vector<float>(bufferFrames_));
    channelPointers_.clear();
    for (const auto& channel : channels_) {
        channelPointers_.push_back(channel.data());
    }
}

void PulseAudioEngine::start(TaskRunner& queue, StartDone done) {
    pulse_.connectInBackground();
    auto device = target();
    pulse_.withLock([&](pa_context* context) {
        // A stream exists already: a live one counts as success, one still opening as a failure.
        // Neither case touches the stream or the earlier start's completion.
        if (stream_ != nullptr) {
            postStart(queue, std::move(done),
                      live_ ? std::nullopt : std::optional<std::string>("the engine is already starting"));
            return;
        }
        // The connection asked for above is not waited for; a start that finds it not ready fails
        // at once, and a later one may succeed.
        if (context == nullptr || !pulse_.ready()) {
            postStart(queue, std::move(done), noServer);
            return;
        }
        if (!device) {
            postStart(queue, std::move(done),
                      inputDevice_ != 0 ? "the input device is gone" : "there is no default input device");
            return;
        }
        // The stream delivers the format inputFormat() promised; the server converts if the source changed.
        Format format = format_.value_or(Format{static_cast<double>(device->sampleRate),
                                                static_cast<std::uint32_t>(device->channelCount)});
        // The upper limit also matters to openStream(), which narrows the count to 8 bits and
        // fills a fixed-size channel map.
        if (format.sampleRate <= 0 || format.channelCount == 0 || format.channelCount > PA_CHANNELS_MAX) {
            postStart(queue, std::move(done), "the input has no usable format");
            return;
        }
        if (auto failure = openStream(context, *device, format)) {
            postStart(queue, std::move(done), std::move(failure));
            return;
        }
        // Stored after openStream() has succeeded, so a failed open, whose completion is already
        // posted, leaves nothing here to complete again.
        startQueue_ = &queue;
        startDone_ = std::move(done);
        startTimer_ = pulse_.startTimerLocked(
            startTimeout,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
                auto* self = static_cast<PulseAudioEngine*>(data);
                // The event is freed here and startTimer_ cleared at once; otherwise finishStart()
                // would try to cancel an event that no longer exists.
                api->time_free(event);
                self->startTimer_ = nullptr;
                self->closeStream();
                self->finishStart("the sound server did not open the stream in time");
            },
            this);
    });
}

void PulseAudioEngine::postStart(TaskRunner& queue, StartDone done, std::optional<std::string> failure) {
    std::uint64_t stops = 0;
    {
        std::lock_guard lock(delivery_->mutex);
        // The count is read now and compared when the task runs: a completion posted at 3 is
        // dropped if stop() has made it 4 by then.
        stops = delivery_->stops;
    }
    // Holds the shared delivery state, not the engine: a completion that comes after stop() or after
    // the engine is gone is dropped.
    queue.post([delivery = delivery_, stops, done = std::move(done), failure = std::move(failure)] {
        {
            std::lock_guard lock(delivery->mutex);
            if (delivery->stops != stops) {
                return;
            }
        }
        done(failure);
    });
}

// Completes the waiting start at most once: the exchanges empty both fields as they hand them
// over, so a further call finds no completion and returns after the timer is cancelled.
void PulseAudioEngine::finishStart(std::optional<std::string> failure) {
    pulse_.cancelTimerLocked(startTimer_);
    if (startDone_ == nullptr) {
        return;
    }
    postStart(*std::exchange(startQueue_, nullptr), std::exchange(startDone_, nullptr), std::move(failure));
}

// Returns the failure text, or nothing on success. Success means that connecting has begun;
// onStreamState() learns whether the stream really opens.
std::optional<std::string> PulseAudioEngine::openStream(pa_context* context, const PulseDevice& device,
                                                        Format format) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                              static_cast<std::uint8_t>(format.channelCount)};
    // The source's own channel map, so that the server does not remix; the default map otherwise.
    pa_channel_map map{};
    const pa_channel_map* channelMap = nullptr;
    if (device.channelPositions.size() == format.channelCount) {
        map.channels = spec.channels;
        for (std::size_t c = 0; c < device.channelPositions.size(); ++c) {
            map.map[c] = static_cast<pa_channel_position_t>(device.channelPositions[c]);
        }
        channelMap = pa_channel_map_valid(&map) ? &map : nullptr;
    }
    pa_stream* stream = pa_stream_new(context, "Microphone", &spec, channelMap);
    if (stream == nullptr) {
        return pa_strerror(pa_context_errno(context));
    }
    stream_ = stream;
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* changed, void* data) { static_cast<PulseAudioEngine*>(data)->onStreamState(changed); },
        this);
    // Asks for pieces of one tap buffer: 480 stereo frames of 4-byte floats are 480 * 8 = 3840
    // bytes. The -1 fields leave the other sizes to the server.
    const auto fragment = static_cast<std::uint32_t>(bufferFrames_ * pa_frame_size(&spec));
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment};
    // NOTE: the stream names its source even when following the default, and may not be moved: where
    // it records is decided here (a change of default is reported, and the owner reopens), not by
    // the server's routing rules for this application.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, device.name.c_str(), &attributes, flags) < 0) {
        std::string text = pa_strerror(pa_context_errno(context));
        // stream_ is already set, so the stream must be released here, or the next start() would
        // take it for one that is still opening.
        closeStream();
        return text;
    }
    recordedSource_ = device.name;
    // These are the source's own values, not the requested format. onDevices() compares them with
    // later lists, and a source whose format the server converts would otherwise look changed at
    // once.
    startedRate_ = device.sampleRate;
    startedChannels_ = device.channelCount;
    channelCount_ = spec.channels;
    return std::nullopt;
}

// Until the run is live, the state decides how the start ends; a stream still being created is
// good but not ready and passes through without effect. Afterwards a failed or ended stream is a
// change to report, and it stays in place until stop() releases it.
void PulseAudioEngine::onStreamState(pa_stream* stream) {
    const auto state = pa_stream_get_state(stream);
    if (live_) {
        if (!PA_STREAM_IS_GOOD(state)) {
            noteChange();
        }
        return;
    }
    if (state == PA_STREAM_READY) {
        becomeLive(stream);
        finishStart(std::nullopt);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        std::string text = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
        closeStream();
        finishStart(std::move(text));
    }
}

void PulseAudioEngine::becomeLive(pa_stream* stream) {
    const char* source = pa_stream_get_device_name(stream);
    if (source != nullptr) {
        recordedSource_ = source;
    }
    // The index tells the recorded source from one that vanished and came back under the same
    // name.
    recordedIndex_ = pa_stream_get_device_index(stream);
    followsDefault_ = inputDevice_ == 0;
    changeReported_ = false;
    reportAfterRefresh_.reset();
    // Must come before the read callback is set, since openStream() may have changed the channel
    // count that take() and deliver() rely on.
    prepareBuffers();
    live_ = true;
    {
        // Under the context lock: no report of this run can come before it is numbered.
        std::lock_guard lock(delivery_->mutex);
        delivery_->run = ++runs_;
        delivery_->missed = false;
    }
    pa_stream_set_read_callback(
        stream,
        [](pa_stream* recording, std::size_t, void* data) {
            auto* self = static_cast<PulseAudioEngine*>(data);
            const void* piece = nullptr;
            std::size_t bytes = 0;
            // Pieces come in any size; a hole (no data, but a size) is silence.
            while (pa_stream_peek(recording, &piece, &bytes) == 0 && bytes > 0) {
                self->take(static_cast<const std::byte*>(piece), bytes);
                // pa_stream_peek returns the same piece until it is dropped. An empty buffer gives
                // 0 bytes and ends the loop before the drop, which is not allowed then.
                pa_stream_drop(recording);
            }
        },
        this);
    pa_stream_set_moved_callback(
        stream, [](pa_stream*, void* data) { static_cast<PulseAudioEngine*>(data)->noteChange(); }, this);
    // Device lists refreshed while the stream was opening were not looked at: a default that moved
    // meanwhile is a change of this run.
    if (followsDefault_) {
        auto current = hardware_.defaultSource();
        if (!current || current->name != recordedSource_) {
            noteChange();
        }
    }
}

// Cuts pieces of any size into full tap buffers; without a tap the audio is dropped, not kept.
// With a capacity of 3840 and 3000 bytes held, a piece of 2000 gives 840 bytes to complete and
// deliver one buffer, and the other 1160 begin the next. Null data stands for a hole and is
// written as zeros.
void PulseAudioEngine::take(const std::byte* data, std::size_t bytes) {
    if (!tap_ || interleaved_.empty()) {
        return;
    }
    const std::size_t capacity = interleaved_.size() * sizeof(float);
    while (bytes > 0) {
        std::size_t count = std::min(bytes, capacity - filledBytes_);
        auto* destination = reinterpret_cast<std::byte*>(interleaved_.data()) + filledBytes_;
        if (data != nullptr) {
            std::memcpy(destination, data, count);
            data += count;
        } else {
            std::memset(destination, 0, count);
        }
        filledBytes_ += count;
        bytes -= count;
        if (filledBytes_ == capacity) {
            deliver();
            filledBytes_ = 0;
        }
    }
}

// Sample i of channel c sits at i * channelCount_ + c, so in stereo the second channel of frame 3
// is at 7. The arrays are reused for the next buffer, so the tap must copy what it wants to keep.
void PulseAudioEngine::deliver() {
    for (std::uint32_t c = 0; c < channelCount_; ++c) {
        float* channel = channels_[c].data();
        for (std::uint32_t i = 0; i < bufferFrames_; ++i) {
            channel[i] = interleaved_[static_cast<std::size_t>(i) * channelCount_ + c];
        }
    }
    tap_(channelPointers_.data(), channelCount_, bufferFrames_);
}

// A start still waiting is not completed: its callback is discarded here, and a completion already
// queued is voided by the raised count. Setting the run to 0 does the same for queued change
// reports.
void PulseAudioEngine::stop() {
    pulse_.withLock([this](pa_context*) {
        closeStream();
        pulse_.cancelTimerLocked(startTimer_);
        startQueue_ = nullptr;
        startDone_ = nullptr;
    });
    std::lock_guard lock(delivery_->mutex);
    delivery_->run = 0;
    ++delivery_->stops;
}

// Needs the context lock. The start timer and a waiting completion are left to the caller, which
// may still want to report a failure through finishStart().
void PulseAudioEngine::closeStream() {
    if (stream_ == nullptr) {
        return;
    }
    PulseContext::releaseStreamLocked(stream_);
    stream_ = nullptr;
    live_ = false;
    filledBytes_ = 0;
}

void PulseAudioEngine::noteChange() {
    // One report is enough for a run: either it has been made, or it already waits for a refresh.
    if (changeReported_ || reportAfterRefresh_) {
        return;
    }
    // Report once the device list shows the change, so that the observer finds the new state.
    auto refresh = hardware_.requestRefreshLocked(pa_stream_get_context(stream_));
    // With a number, onDevices() reports when that refresh arrives. Without one there is no list
    // to wait for, so the report goes out now.
    if (refresh) {
        reportAfterRefresh_ = refresh;
    } else {
        report();
    }
}

void PulseAudioEngine::onDevices(const PulseDevices& devices, std::uint64_t refresh) {
    if (!live_ || changeReported_) {
        return;
    }
    // A lost connection or the awaited refresh is reported without comparing anything. If refresh
    // 7 is awaited, list 6 is compared as usual, while list 7 reports even if the source looks the
    // same.
    if (!devices.connected || (reportAfterRefresh_ && refresh >= *reportAfterRefresh_)) {
        report();
        return;
    }
    const auto* source = devices.find(recordedSource_, false);
    // The default's name counts when the run follows the default; for a chosen device a new
    // default is no change.
    bool changed = source == nullptr || source->index != recordedIndex_ ||
                   source->sampleRate != startedRate_ || source->channelCount != startedChannels_ ||
                   (followsDefault_ && devices.defaultSourceName != recordedSource_);
    if (changed) {
        report();
    }
}

void PulseAudioEngine::report() {
    // Marked even if nobody observes: `missed` then carries the change until
    // observeConfigurationChange() posts it.
    changeReported_ = true;
    std::lock_guard lock(delivery_->mutex);
    if (!delivery_->onChange || delivery_->queue == nullptr) {
        delivery_->missed = delivery_->run != 0;
        return;
    }
    postReport(delivery_);
}

// The caller holds the delivery mutex, as the queue and the run number are read here. The task
// copies the callback under that mutex and calls it after release, so the callback may itself call
// stop() or observeConfigurationChange(), which lock it too.
void PulseAudioEngine::postReport(const std::shared_ptr<Delivery>& delivery) {
    delivery->queue->post([delivery, run = delivery->run] {
        std::function<void()> onChange;
        {
            std::lock_guard lock(delivery->mutex);
            if (delivery->run != run || run == 0) {
                return;
            }
            onChange = delivery->onChange;
        }
        if (onChange) {
            onChange();
        }
    });
}

void PulseAudioEngine::observeConfigurationChange(TaskRunner& queue, std::function<void()> onChange) {
    std::lock_guard lock(delivery_->mutex);
    // An empty function ends the observation and forgets the queue as well. The queue is kept as a
    // bare pointer, so it must live for as long as the registration does.
    delivery_->queue = onChange ? &queue : nullptr;
    delivery_->onChange = std::move(onChange);
    if (delivery_->onChange && delivery_->missed) {
        // The change came between start() and this registration.
        delivery_->missed = false;
        postReport(delivery_);
    }
}

}  // namespace tolva::platform::linuxdesktop
