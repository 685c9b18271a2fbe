#include "platform/linux/LinuxPermissionServices.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <pulse/pulseaudio.h>

namespace tolva::platform::linux {

namespace {

constexpr auto connectTimeout = std::chrono::milliseconds(500);
constexpr auto streamTimeout = std::chrono::milliseconds(1000);

int xErrorCount = 0;
int countXError(Display*, XErrorEvent*) {
    ++xErrorCount;
    return 0;
}

}  // namespace

bool LinuxPermissionServices::serverAcceptsRecording() {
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

PermissionServices::MicrophoneAuthorization LinuxPermissionServices::microphoneAuthorization() {
    return serverAcceptsRecording() ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
}

void LinuxPermissionServices::requestMicrophoneAccess(std::function<void(bool granted)> handler) {
    // Nothing to ask: the sound server either accepts recording or does not. Check afresh.
    probedGeneration_ = 0;
    handler(serverAcceptsRecording());
}

bool LinuxPermissionServices::accessibilityTrusted() {
    return accessibility_.enabled();
}

void LinuxPermissionServices::promptAccessibilityTrust() {
    accessibility_.enable();
}

bool LinuxPermissionServices::canSelectRawKeys() {
    if (x11_ && x11_->alive()) {
        return rawKeysSelectable_;
    }
    x11_ = std::make_unique<X11Connection>();
    rawKeysSelectable_ = false;
    Display* display = x11_->display();
    if (display == nullptr) {
        return false;
    }
    int opcode, event, error;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    // Select raw key events on the root window, see that the server accepts it, then deselect: this
    // connection only checks, it does not listen.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    auto* previous = XSetErrorHandler(&countXError);
    xErrorCount = 0;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    rawKeysSelectable_ = xErrorCount == 0;
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    mask.mask = none;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, True);
    XSetErrorHandler(previous);
    return rawKeysSelectable_;
}

PermissionServices::ListenEventAccess LinuxPermissionServices::listenEventAccess() {
    return canSelectRawKeys() ? ListenEventAccess::granted : ListenEventAccess::denied;
}

void LinuxPermissionServices::requestListenEventAccess() {}

}  // namespace tolva::platform::linux
