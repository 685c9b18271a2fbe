/*
 * Keeps two maps, the taps and the aggregate devices built on them, linked by number instead of
 * pointer. createProcessTap() freezes the sink and the excluded pids into a target,
 * createAggregateDevice() finds that tap by its uuid, and capture() hands the target to a new
 * PulseTapCapture. A tap may be destroyed before its aggregate: the lookup then fails, and
 * nominalRate() and capture() return nothing. Each aggregate also holds a bare pointer to its
 * latest capture, which TrackedCapture clears.
 */
#include "platform/linux/PulseProcessTaps.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

// A capture that tells its aggregate device when it goes, so that shape() never reaches a gone one.
class PulseProcessTaps::TrackedCapture final : public PulseCapture {
  public:
    TrackedCapture(PulseProcessTaps& owner, AudioObjectID device, std::unique_ptr<PulseTapCapture> capture)
        : owner_(owner), device_(device), capture_(std::move(capture)) {}
    // This body runs before capture_ is destroyed, so the pointer is cleared while the capture
    // still exists, and the mutex is free again by the time the capture itself goes. The pointer
    // is compared first because a newer capture may have taken its place: if B was made on the
    // same device after A, destroying A leaves B registered.
    ~TrackedCapture() override {
        std::lock_guard lock(owner_.mutex_);
        if (auto found = owner_.aggregates_.find(device_);
            found != owner_.aggregates_.end() && found->second.capture == capture_.get()) {
            found->second.capture = nullptr;
        }
    }
    AudioStatus start() override { return capture_->start(); }
    void stop() override { capture_->stop(); }

  private:
    PulseProcessTaps& owner_;
    const AudioObjectID device_;
    const std::unique_ptr<PulseTapCapture> capture_;
};

PulseProcessTaps::PulseProcessTaps(PulseContext& pulse, PulseAudioHardware& hardware)
    : pulse_(pulse), hardware_(hardware) {
    hardware_.setVirtualDevices(this);
}

PulseProcessTaps::~PulseProcessTaps() {
    // Deregistered before the maps are destroyed, so that the hardware no longer holds a pointer
    // to this object.
    hardware_.setVirtualDevices(nullptr);
}

AudioStatus PulseProcessTaps::createProcessTap(const TapDescription& description, AudioObjectID& tap) {
    pulse_.connectInBackground();
    auto devices = hardware_.snapshot();
    if (!devices.connected) {
        return PA_ERR_CONNECTIONREFUSED;
    }
    // The sink points into the local snapshot, so its name and rate are copied into the tap. A
    // later change of the default sink leaves this tap as it is.
    const PulseDevice* sink = devices.defaultSink();
    if (sink == nullptr || sink->sampleRate == 0) {
        return PA_ERR_NOENTITY;
    }
    Tap made{description.uuid, {sink->name, sink->sampleRate, {}}};
    for (AudioObjectID object : description.excluded) {
        // Numbers that match no process in the snapshot are skipped without an error. Exclusion is
        // kept by pid, fixed at this moment.
        if (const auto* process = devices.process(object)) {
            made.target.excludedPids.insert(process->pid);
        }
    }
    tap = hardware_.allocateNumber();
    std::lock_guard lock(mutex_);
    taps_.emplace(tap, std::move(made));
    return audio::noError;
}

AudioStatus PulseProcessTaps::tapFormat(AudioObjectID tap, Format& format) {
    std::lock_guard lock(mutex_);
    auto found = taps_.find(tap);
    if (found == taps_.end()) {
        return audio::badObject;
    }
    format = {static_cast<double>(found->second.target.rate), PulseTapCapture::channels};
    return audio::noError;
}

AudioStatus PulseProcessTaps::createAggregateDevice(const AggregateDescription& description,
                                                    AudioObjectID& device) {
    std::lock_guard lock(mutex_);
    // A linear search by uuid in number order; if two taps shared a uuid, the lower number would
    // win.
    for (const auto& [number, tap] : taps_) {
        if (tap.uuid == description.tapUID) {
            device = hardware_.allocateNumber();
            aggregates_.emplace(device, Aggregate{number, nullptr});
            return audio::noError;
        }
    }
    return PA_ERR_NOENTITY;
}

AudioStatus PulseProcessTaps::destroyAggregateDevice(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    // A capture made on the device may outlive this entry; its TrackedCapture then finds nothing
    // to clear, and shapes() no longer reports it.
    return aggregates_.erase(device) > 0 ? audio::noError : audio::badObject;
}

AudioStatus PulseProcessTaps::destroyProcessTap(AudioObjectID tap) {
    std::lock_guard lock(mutex_);
    return taps_.erase(tap) > 0 ? audio::noError : audio::badObject;
}

std::optional<double> PulseProcessTaps::nominalRate(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    auto aggregate = aggregates_.find(device);
    if (aggregate == aggregates_.end()) {
        return std::nullopt;
    }
    auto tap = taps_.find(aggregate->second.tap);
    return tap != taps_.end() ? std::optional(static_cast<double>(tap->second.target.rate)) : std::nullopt;
}

std::unique_ptr<PulseCapture> PulseProcessTaps::capture(AudioObjectID device, AudioHardware::IOBlock block) {
    std::lock_guard lock(mutex_);
    auto aggregate = aggregates_.find(device);
    if (aggregate == aggregates_.end()) {
        return nullptr;
    }
    auto tap = taps_.find(aggregate->second.tap);
    if (tap == taps_.end()) {
        return nullptr;
    }
    auto capture = std::make_unique<PulseTapCapture>(pulse_, hardware_, tap->second.target, std::move(block));
    // The map keeps only an observing pointer; the caller owns the capture through the wrapper. It
    // is returned unstarted, so starting happens outside this lock.
    aggregate->second.capture = capture.get();
    return std::make_unique<TrackedCapture>(*this, device, std::move(capture));
}

std::vector<PulseTapCapture::Shape> PulseProcessTaps::shapes() {
    std::vector<PulseTapCapture::Shape> result;
    // NOTE: the map's lock is held while asking: a capture goes only after TrackedCapture has taken it out
    // under this lock, and asking takes only the context lock, which nobody takes this lock under.
    std::lock_guard lock(mutex_);
    for (const auto& [device, aggregate] : aggregates_) {
        if (aggregate.capture != nullptr) {
            result.push_back(aggregate.capture->shape());
        }
    }
    return result;
}

}  // namespace tolva::platform::linuxdesktop
