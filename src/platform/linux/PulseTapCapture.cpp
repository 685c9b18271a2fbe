/*
 * Records what one sink plays except for the excluded processes and hands it on as stereo float
 * buffers. The start and every later device refresh work out which record streams are wanted, then
 * close and open streams to match. Pieces of a lone stream go straight to the I/O block, while
 * those of several streams wait in queues until they can be summed. Both paths end in one delivery
 * step with a shared timeline. The context lock guards the streams and queues; start() sleeps on a
 * mutex of its own.
 */
#include "platform/linux/PulseTapCapture.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tolva::platform::linuxdesktop {

// The rate is read from target_ because the parameter has been moved from, so target_ must stay
// declared before timeline_ and lagLimitFrames_. A rate of 48000 gives a lag limit of 4800 frames.
PulseTapCapture::PulseTapCapture(PulseContext& pulse, PulseAudioHardware& hardware, Target target,
                                 AudioHardware::IOBlock block)
    : pulse_(pulse),
      hardware_(hardware),
      target_(std::move(target)),
      block_(std::move(block)),
      timeline_(target_.rate),
      lagLimitFrames_(static_cast<std::size_t>(target_.rate * lagLimitSeconds)) {}

PulseTapCapture::~PulseTapCapture() {
    stop();
}

AudioStatus PulseTapCapture::start() {
    if (observer_ != 0) {
        return audio::noError;
    }
    // Registered before the first look, so that no refresh between the look and the registration is
    // missed; it does nothing until running.
    observer_ = hardware_.observeDevices([this](const PulseDevices& devices, std::uint64_t) {
        if (running_) {
            reconcileLocked(pulse_.contextLocked(), devices);
        }
    });
    int failure = 0;
    std::vector<std::uint32_t> opened;
    pulse_.withLock([&](pa_context* context) {
        if (context == nullptr || !pulse_.ready()) {
            failure = PA_ERR_CONNECTIONREFUSED;
            return;
        }
        running_ = true;
        reconcileLocked(context, hardware_.snapshot());
        // Having no stream at all is a valid start: the sink may be missing or play only excluded
        // processes, and a later refresh opens what is needed. The empty test also guards begin()
        // below.
        if (!sources_.empty() && std::all_of(sources_.begin(), sources_.end(), [](const auto& entry) {
                return entry.second->stream.state() == PulseRecordStream::State::failed;
            })) {
            failure = sources_.begin()->second->stream.error();
        }
    });
    // Wait until every stream opened for the start has been answered; a refusal to record fails it.
    auto answered = [this] {
        bool done = true;
        pulse_.withLock([&](pa_context*) {
            for (const auto& [key, source] : sources_) {
                done = done && source->stream.state() != PulseRecordStream::State::opening;
            }
        });
        return done;
    };
    // One deadline covers the whole wait, so a stream that settles does not extend the time for
    // the rest.
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (failure == 0 && !answered()) {
        std::unique_lock lock(mutex_);
        auto seen = settles_;
        if (!settledChanged_.wait_until(lock, deadline, [&] { return settles_ != seen; })) {
            failure = PA_ERR_TIMEOUT;
        }
    }
    if (failure == 0) {
        pulse_.withLock([&](pa_context*) {
            for (const auto& [key, source] : sources_) {
                // A single playback stream that can't be recorded is tolerated, but a refused
                // permission or a failed whole monitor fails the start.
                if (source->stream.state() == PulseRecordStream::State::failed &&
                    (source->stream.error() == PA_ERR_ACCESS || key == wholeMonitor)) {
                    failure = source->stream.error();
                }
            }
        });
    }
    if (failure != 0) {
        stop();
        return PulseRecordStream::status(failure);
    }
    return audio::noError;
}

void PulseTapCapture::stop() {
    if (observer_ != 0) {
        hardware_.unobserveDevices(observer_);
        observer_ = 0;
    }
    // The flag is cleared under the same lock that closes the streams, so a refresh can't open new
    // ones afterwards.
    pulse_.withLock([this](pa_context*) {
        running_ = false;
        for (auto& [key, source] : sources_) {
            source->stream.closeLocked();
        }
        sources_.clear();
    });
}

PulseTapCapture::Shape PulseTapCapture::shape() {
    Shape shape;
    pulse_.withLock([&](pa_context*) {
        shape.wholeMonitor = sources_.contains(wholeMonitor);
        shape.streams = sources_.size();
    });
    return shape;
}

void PulseTapCapture::reconcileLocked(pa_context* context, const PulseDevices& devices) {
    std::set<std::uint32_t> wanted;
    const PulseDevice* sink = devices.connected ? devices.find(target_.sinkName, true) : nullptr;
    if (sink != nullptr && !sink->monitorSourceName.empty()) {
        bool excludedPlays = false;
        std::set<std::uint32_t> others;
        for (const auto& input : devices.sinkInputs) {
            if (input.device != sink->index) {
                continue;
            }
            // A pid still 0 after the client lookup is unknown, and the stream counts as one of
            // the others unless 0 itself is excluded.
            std::int32_t pid = input.pid;
            if (pid == 0) {
                for (const auto& client : devices.clients) {
                    pid = client.index == input.client ? client.pid : pid;
                }
            }
            if (target_.excludedPids.contains(pid)) {
                excludedPlays = true;
            } else {
                others.insert(input.index);
            }
        }
        // With inputs 7, 9 and 12 on the sink and 7 excluded, this gives {9, 12}; once 7 ends, the
        // whole monitor alone. If only 7 plays, the set is empty and nothing is recorded.
        wanted = excludedPlays ? others : std::set<std::uint32_t>{wholeMonitor};
    }
    for (auto entry = sources_.begin(); entry != sources_.end();) {
        if (!wanted.contains(entry->first)) {
            entry->second->stream.closeLocked();
            entry = sources_.erase(entry);
        } else {
            ++entry;
        }
    }
    // A wanted key implies that the sink was found, so sink is not null here. Streams already in
    // the map are left alone, failed ones included.
    for (std::uint32_t key : wanted) {
        if (!sources_.contains(key)) {
            openLocked(context, key, sink->monitorSourceName);
        }
    }
    // Closing may have left one stream with frames still queued; they must go out before its next
    // piece bypasses the queue.
    mixLocked();
}

void PulseTapCapture::openLocked(pa_context* context, std::uint32_t key, const std::string& monitorSource) {
    auto source = std::make_unique<Source>();
    PulseRecordStream::Options options{monitorSource, target_.rate, channels,
                                       key == wholeMonitor ? std::nullopt : std::optional(key),
                                       "Meeting system audio"};
    // A piece of a stream that was closed meanwhile never comes: closing drops the callbacks.
    source->stream.openLocked(
        context, options,
        [this, key](const float* samples, std::size_t frames) { onPiece(key, samples, frames); },
        [this](PulseRecordStream::State) { settle(); });
    sources_.emplace(key, std::move(source));
}

void PulseTapCapture::settle() {
    std::lock_guard lock(mutex_);
    ++settles_;
    settledChanged_.notify_all();
}

void PulseTapCapture::onPiece(std::uint32_t key, const float* samples, std::size_t frames) {
    // A piece without samples is a gap: skipped for a lone stream, but queued as silence when
    // mixing, so that the streams stay aligned.
    if (sources_.size() == 1) {
        if (samples != nullptr) {
            deliver(samples, frames);
        }
        return;
    }
    auto found = sources_.find(key);
    if (found == sources_.end()) {
        return;
    }
    auto& queued = found->second->queued;
    if (samples != nullptr) {
        queued.insert(queued.end(), samples, samples + frames * channels);
    } else {
        queued.insert(queued.end(), frames * channels, 0.0f);
    }
    mixLocked();
}

void PulseTapCapture::mixLocked() {
    if (sources_.size() < 2) {
        // Frames queued while several streams were mixed go out as they are.
        for (auto& [key, source] : sources_) {
            if (!source->queued.empty()) {
                deliver(source->queued.data(), source->queued.size() / channels);
                source->queued.clear();
            }
        }
        return;
    }
    std::size_t least = SIZE_MAX;
    std::size_t most = 0;
    for (const auto& [key, source] : sources_) {
        if (source->stream.state() != PulseRecordStream::State::ready) {
            continue;
        }
        least = std::min(least, source->queued.size() / channels);
        most = std::max(most, source->queued.size() / channels);
    }
    // Normally the shortest queue decides: 480 and 960 frames waiting give 480. Once the longest
    // reaches the limit, it decides instead: with 4800 and 480 waiting at 48000 Hz, 4800 go out
    // and the shorter stream is silent after its 480. With no ready stream, least is still
    // SIZE_MAX and nothing is mixed.
    std::size_t frames = most >= lagLimitFrames_ ? most : least == SIZE_MAX ? 0 : least;
    if (frames == 0) {
        return;
    }
    mixed_.assign(frames * channels, 0.0f);
    for (auto& [key, source] : sources_) {
        auto& queued = source->queued;
        const std::size_t take = std::min(queued.size(), frames * channels);
        for (std::size_t i = 0; i < take; ++i) {
            mixed_[i] += queued[i];
        }
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(take));
    }
    deliver(mixed_.data(), frames);
}

// Every buffer reaches the block through here, so timeline_ is told of each frame delivered. For
// 480 frames the byte size is 480 * 2 * 4 = 3840.
void PulseTapCapture::deliver(const float* samples, std::size_t frames) {
    const AudioBuffer buffer{channels, static_cast<std::uint32_t>(frames * channels * sizeof(float)),
                             samples};
    block_(std::span(&buffer, 1), {timeline_.next(frames), audio::timeStampHostTimeValid});
}

}  // namespace tolva::platform::linuxdesktop
