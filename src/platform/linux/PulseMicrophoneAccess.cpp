#include "platform/linux/PulseMicrophoneAccess.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr auto connectTimeout = std::chrono::milliseconds(500);
constexpr auto streamTimeout = std::chrono::milliseconds(1000);

}  // namespace

bool PulseMicrophoneAccess::serverAcceptsRecording() {
    if (!pulse_.ensureConnected(connectTimeout)) {
        return false;
    }
    if (probedGeneration_ == pulse_.generation()) {
        return recordingAccepted_;
    }
    bool accepted = false;
    pulse_.withLock([&](pa_context* context) {
        if (context == nullptr) {
            return;
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
        pa_stream* stream = pa_stream_new(context, "tolva permission check", &spec, nullptr);
        if (stream == nullptr) {
            return;
        }
        pa_stream_set_state_callback(
            stream,
            [](pa_stream*, void* mainloop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
            },
            pulse_.mainloop());
        // Corked: the check records nothing.
        if (pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_START_CORKED) >= 0) {
            pulse_.waitUntil(
                [stream] {
                    auto state = pa_stream_get_state(stream);
                    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                },
                streamTimeout);
            accepted = pa_stream_get_state(stream) == PA_STREAM_READY;
            pa_stream_disconnect(stream);
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
    });
    probedGeneration_ = pulse_.generation();
    recordingAccepted_ = accepted;
    return accepted;
}

PermissionServices::MicrophoneAuthorization PulseMicrophoneAccess::authorization() {
    return serverAcceptsRecording() ? PermissionServices::MicrophoneAuthorization::authorized
                                    : PermissionServices::MicrophoneAuthorization::denied;
}

void PulseMicrophoneAccess::request(std::function<void(bool granted)> handler) {
    // Nothing to ask: the sound server either accepts recording or does not. Check afresh.
    probedGeneration_ = 0;
    handler(serverAcceptsRecording());
}

}  // namespace tolva::platform::linuxdesktop
