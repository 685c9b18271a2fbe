/*
 * Registers an I/O callback on a device and turns each cycle that yields samples into one mono
 * chunk in the meeting inbox. Creation registers the callback, then starts it, and hands out the
 * capture only if both succeed; from then on the hardware drives the static capture function until
 * the stop. The object keeps references to the hardware and the inbox, so both must outlive it.
 */
#include "tolva-helper/IOProcCapture.hpp"

#include <vector>

#include "helper/meeting/InterleavedMix.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using helper::meeting::InterleavedMix;

IOProcCapture::IOProcCapture(platform::AudioHardware& hardware, Settings settings, MeetingInbox& inbox)
    : hardware_(hardware), settings_(settings), inbox_(inbox) {}

IOProcCapture::~IOProcCapture() {
    stop();
}

helper::Result<std::unique_ptr<IOProcCapture>, CoreAudioError> IOProcCapture::create(
    platform::AudioHardware& hardware, Settings settings, MeetingInbox& inbox) {
    std::unique_ptr<IOProcCapture> capture(new IOProcCapture(hardware, settings, inbox));
    // The callback refers to the capture, which unregisters it before it goes.
    auto* self = capture.get();
    platform::AudioHardware::IOProcID id = 0;
    auto status = hardware.createIOProc(
        settings.device,
        [self](std::span<const platform::AudioBuffer> input, const platform::AudioTimeStamp& time) {
            IOProcCapture::capture(self->hardware_, self->settings_, self->inbox_, input, time);
        },
        id);
    if (status != audio::noError) {
        return helper::Err(
            CoreAudioError{"AudioDeviceCreateIOProcIDWithBlock", status, hardware.statusText(status)});
    }
    // Set before the start, so that the failure path below and the destructor really unregister
    // the callback; when registration itself failed it stays false and stop does nothing.
    capture->registered_ = true;
    capture->procID_ = id;
    status = hardware.startIOProc(settings.device, id);
    if (status != audio::noError) {
        capture->stop();
        return helper::Err(CoreAudioError{"AudioDeviceStart", status, hardware.statusText(status)});
    }
    return capture;
}

void IOProcCapture::stop() {
    if (!registered_) {
        return;
    }
    // Cleared first, so that a second stop, such as the destructor's after an explicit one,
    // returns early. The callback is stopped before it is destroyed.
    registered_ = false;
    (void)hardware_.stopIOProc(settings_.device, procID_);
    (void)hardware_.destroyIOProc(settings_.device, procID_);
}

void IOProcCapture::capture(platform::AudioHardware& hardware, const Settings& settings, MeetingInbox& inbox,
                            std::span<const platform::AudioBuffer> input,
                            const platform::AudioTimeStamp& time) {
    // NOTE: a device offers a handful of buffers per cycle; a small fixed array keeps the I/O thread
    // free of an allocation for the list, and only a device with more takes the slower way.
    constexpr std::size_t fixedBuffers = 16;
    InterleavedMix::Buffer fixed[fixedBuffers];
    std::vector<InterleavedMix::Buffer> many;
    // 16 buffers still fit the array; 17 take the vector.
    if (input.size() > fixedBuffers) {
        many.resize(input.size());
    }
    std::span<InterleavedMix::Buffer> room = many.empty() ? std::span(fixed) : std::span(many);
    std::size_t count = 0;
    for (const auto& buffer : input) {
        // Skipped buffers leave no hole: count advances only for usable ones, and only that prefix
        // is mixed.
        if (buffer.data == nullptr || buffer.channels == 0) {
            continue;
        }
        // The size is in bytes: 4096 bytes are 1024 samples, or 512 frames of two channels.
        room[count++] = {std::span(static_cast<const float*>(buffer.data), buffer.byteSize / sizeof(float)),
                         buffer.channels};
    }
    auto samples = InterleavedMix::mono(room.first(count), settings.takeLastChannels);
    if (samples.empty()) {
        return;
    }
    const std::uint64_t hostTime =
        (time.flags & audio::timeStampHostTimeValid) != 0 ? time.hostTime : hardware.currentHostTime();
    inbox.append({hostTime, settings.rate, settings.generation, std::move(samples)});
}

}  // namespace tolva::app
