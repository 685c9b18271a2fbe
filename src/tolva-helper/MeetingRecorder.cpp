/*
 * Runs a meeting from start to stop on one serial queue. Starting opens the microphone file and
 * capture, then tries the system tap; a microphone failure refuses the meeting, while a tap
 * failure is only reported in the answer. From then on a timer drains both channels, and property
 * listeners restart the microphone or rebuild the tap when devices change. Every way of ending
 * goes through `finish`, which stops the sources, drains what is left and closes the files. Work
 * that runs later is wrapped by `forSession`, so it has no effect on a meeting that has ended.
 */
#include "tolva-helper/MeetingRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "tolva-helper/Log.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using helper::ipc::HelperToElectron;
using helper::ipc::MeetingChannel;
using helper::ipc::MeetingStopReason;
using helper::ipc::MeetingSystemAudio;
using platform::AudioObjectID;

namespace {

constexpr double fallbackMicRate = 48000;
constexpr auto contentType = "audio/aac";

// Halves away from zero.
double roundedLevel(double level) {
    // Keeps three decimals: 0.12345 becomes 123.45, rounds to 123 and comes back as 0.123.
    return std::round(level * 1000) / 1000;
}

}  // namespace

// Everything that belongs to one meeting, made anew for each start. It is shared because delayed
// tasks hold it weakly and `finish` must keep it alive while clearing `session_`; `forSession`
// gets its weak pointer from the session itself, so it has to be created through a shared pointer.
struct MeetingRecorder::Session : std::enable_shared_from_this<Session> {
    std::string meetingId;
    std::filesystem::path dir;
    std::optional<std::string> requestedDeviceUID;
    // Origin of the timeline: host-clock seconds at the start, subtracted from every chunk time
    // and from `timelineNow`.
    double t0 = 0;
    MeetingAudio mic{MeetingChannel::mic};
    MeetingAudio system{MeetingChannel::system};
    std::unique_ptr<IOProcCapture> micIO;
    AudioObjectID micDevice = 0;
    double micRate = 0;  // the rate the running capture was started with
    // False only while the requested device is the one in use; a change of the default input is
    // then ignored.
    bool micFollowsDefault = true;
    // Bound to the device of the running capture, so they are replaced at each restart, unlike
    // `listeners`, which last as long as the session.
    std::vector<std::unique_ptr<PropertyListener>> micListeners;
    // Failed restarts in a row; a successful one sets it back to 0.
    int micRetries = 0;
    // Empty when system audio never started or the last rebuild failed.
    std::unique_ptr<SystemTap> tap;
    std::vector<std::unique_ptr<PropertyListener>> listeners;
    platform::Timer timer;
};

namespace {

// Gives no value when the read fails or returns a size other than that of a double, so callers
// never use a partly filled rate.
std::optional<double> nominalRate(platform::AudioHardware& hardware, AudioObjectID device) {
    double rate = 0;
    std::uint32_t written = 0;
    if (hardware.propertyData(device, {audio::nominalSampleRate, audio::scopeGlobal, 0},
                              std::as_writable_bytes(std::span(&rate, 1)), written) != audio::noError ||
        written != sizeof rate) {
        return std::nullopt;
    }
    return rate;
}

// Whether the device's alive property reads as non-zero.
bool alive(platform::AudioHardware& hardware, AudioObjectID device) {
    std::uint32_t value = 0;
    std::uint32_t written = 0;
    return hardware.propertyData(device, {audio::deviceIsAlive, audio::scopeGlobal, 0},
                                 std::as_writable_bytes(std::span(&value, 1)), written) == audio::noError &&
           written == sizeof value && value != 0;
}

}  // namespace

MeetingRecorder::MeetingRecorder(Output& out, Services services)
    : out_(out), services_(std::move(services)) {}

// The constructor is private, which rules out `make_shared`. The recorder must be owned by a
// shared pointer, because its tasks reach it through `weak_from_this`.
std::shared_ptr<MeetingRecorder> MeetingRecorder::create(Output& out, Services services) {
    return std::shared_ptr<MeetingRecorder>(new MeetingRecorder(out, std::move(services)));
}

// The arguments are taken by value and moved into the task, which may run after the caller's own
// strings are gone. Success and failure are both answered through `out_`.
void MeetingRecorder::start(std::string requestId, std::string meetingId, std::string dir,
                            std::optional<std::string> deviceId, bool live) {
    std::weak_ptr<MeetingRecorder> weak = weak_from_this();
    services_.queue.post([weak, requestId = std::move(requestId), meetingId = std::move(meetingId),
                          dir = std::move(dir), deviceId = std::move(deviceId), live] {
        if (auto self = weak.lock()) {
            self->startOnQueue(requestId, meetingId, dir, deviceId, live);
        }
    });
}

void MeetingRecorder::setLive(bool enabled) {
    std::weak_ptr<MeetingRecorder> weak = weak_from_this();
    services_.queue.post([weak, enabled] {
        auto self = weak.lock();
        if (!self || !self->session_) {
            // Without a meeting the request is dropped, not remembered: the next start brings its
            // own `live` flag.
            return;
        }
        auto& session = *self->session_;
        session.mic.live().setEnabled(enabled);
        session.system.live().setEnabled(enabled);
        Log::write(Log::info, "meeting " + session.meetingId + ": live audio " + (enabled ? "on" : "off"));
    });
}

void MeetingRecorder::stop(std::string requestId) {
    std::weak_ptr<MeetingRecorder> weak = weak_from_this();
    services_.queue.post([weak, requestId = std::move(requestId)] {
        if (auto self = weak.lock()) {
            self->stopOnQueue(requestId);
        }
    });
}

void MeetingRecorder::shutdown() {
    // The caller waits, so the recorder outlives the task.
    services_.runAndWait([this] {
        // `finish` needs a current session, so with no meeting there is nothing to do.
        if (session_) {
            finish(MeetingStopReason::shutdown, std::nullopt);
        }
    });
}

// Uses the same clock and origin as the chunk times in `MeetingAudio::place`, so the two can be
// compared directly.
double MeetingRecorder::timelineNow(const Session& session) {
    return static_cast<double>(services_.hardware.currentHostTime()) / 1e9 - session.t0;
}

// Refuses first, then builds the session in a local variable and makes it current only once the
// microphone runs. Until then a failure can be undone without any other method seeing the session.
void MeetingRecorder::startOnQueue(const std::string& requestId, const std::string& meetingId,
                                   const std::string& dir, const std::optional<std::string>& deviceId,
                                   bool live) {
    if (session_) {
        out_.send(HelperToElectron::Error{requestId, "alreadyRecording", "A meeting is already recording"});
        return;
    }
    if (services_.permissions.microphoneAuthorization() !=
        platform::PermissionServices::MicrophoneAuthorization::authorized) {
        out_.send(
            HelperToElectron::Error{requestId, "microphoneDenied", "Microphone permission not granted"});
        return;
    }
    auto session = std::make_shared<Session>();
    session->meetingId = meetingId;
    session->dir = std::filesystem::path(dir);
    session->requestedDeviceUID = deviceId;
    // Taken before either capture is created, since the chunk times of both channels are measured
    // from it.
    session->t0 = static_cast<double>(services_.hardware.currentHostTime()) / 1e9;

    // Called on the spot, so that the three steps that can fail share the one cleanup below. A
    // directory that already exists is not an error here.
    auto failed = [&]() -> std::optional<Failure> {
        std::error_code error;
        std::filesystem::create_directories(session->dir, error);
        if (error) {
            return Failure{"recordingFailed", "Could not create " + dir + ": " + error.message()};
        }
        auto writer = AACWriter::create(services_.encoder, session->dir / "mic.aac");
        if (!writer) {
            return Failure{"recordingFailed", writer.error().description()};
        }
        session->mic.writer().emplace(std::move(writer).value());
        return startMic(*session);
    }();
    if (failed) {
        teardown(*session);
        // The writer is closed before its file is deleted. It is absent when the directory or the
        // encoder failed, and then there is no file to remove. The directory itself stays.
        if (auto& writer = session->mic.writer()) {
            writer->close();
            std::error_code ignored;
            std::filesystem::remove(writer->path(), ignored);
            writer.reset();
        }
        out_.send(HelperToElectron::Error{requestId, failed->code, failed->message});
        return;
    }

    // From here on tasks made by `forSession` find this session current and take effect.
    session_ = session;
    session->mic.live().setEnabled(live);
    session->system.live().setEnabled(live);

    SystemStart system;
    if (services_.systemAudioUnsupported) {
        system = {MeetingSystemAudio::unsupported, services_.systemAudioUnsupported};
    } else {
        system = startSystem(*session);
        // The two tap listeners are added only when the first tap worked. After a failed first
        // attempt nothing rebuilds it, and the meeting goes on with the microphone alone.
        if (system.status == MeetingSystemAudio::ok) {
            session->listeners.push_back(systemListener(
                audio::defaultOutputDevice, *session,
                [](MeetingRecorder& self, Session& s) { self.rebuildSystem(s, "default output changed"); }));
            session->listeners.push_back(
                systemListener(audio::processObjectList, *session,
                               [](MeetingRecorder& self, Session& s) { self.ownProcessesChanged(s); }));
        }
    }
    // Added even when a device was requested, because a later restart may fall back to the default
    // input, and from then on its changes matter.
    session->listeners.push_back(
        systemListener(audio::defaultInputDevice, *session,
                       [](MeetingRecorder& self, Session& s) { self.defaultInputChanged(s); }));

    session->timer.repeating(services_.queue, tickInterval,
                             forSession(*session, [](MeetingRecorder& self, Session& s) { self.tick(s); }));

    const auto name = services_.devices.string(session->micDevice, audio::name).value_or("Microphone");
    Log::write(Log::info, "meeting " + meetingId + " recording: mic " + name + ", system " +
                              std::string(helper::ipc::toString(system.status)));
    out_.send(HelperToElectron::MeetingStarted{requestId, meetingId, name, system.status, system.message});
}

// Chooses a device, starts its capture and then watches that device; used for the first start and
// for every restart. The requested device is tried again each time, so a restart can return to it
// after a spell on the default input. On failure `micIO` stays empty, which is what the delayed
// retry looks at.
std::optional<MeetingRecorder::Failure> MeetingRecorder::startMic(Session& session) {
    auto& hardware = services_.hardware;
    std::optional<AudioObjectID> device;
    if (session.requestedDeviceUID) {
        auto requested = services_.devices.deviceID(*session.requestedDeviceUID);
        // A device can still be found by its UID and yet no longer be alive; both are needed
        // before it is chosen.
        if (requested && alive(hardware, *requested)) {
            device = requested;
            session.micFollowsDefault = false;
        } else {
            Log::write(Log::info, "meeting mic " + *session.requestedDeviceUID +
                                      " not available; using the default input");
        }
    }
    if (!device) {
        session.micFollowsDefault = true;
        device = services_.devices.defaultInput();
        if (!device) {
            return Failure{"deviceNotFound", "No microphone available"};
        }
    }
    const auto read = nominalRate(hardware, *device);
    // An unreadable, zero or negative rate is replaced by 48000, so the capture is never created
    // with a rate that is not positive.
    const double rate = read && *read > 0 ? *read : fallbackMicRate;
    // A new number makes `MeetingAudio::place` begin with a fresh resampler, even if the new
    // capture has the same rate as the old one. A capture that fails to start uses up its number.
    const auto generation = session.mic.nextGeneration();
    auto capture = IOProcCapture::create(hardware, {*device, rate, generation, 0}, session.mic.inbox());
    if (!capture) {
        return Failure{"recordingFailed", capture.error().description()};
    }
    session.micIO = std::move(capture).value();
    session.micDevice = *device;
    session.micRate = rate;

    const AudioObjectID captured = *device;
    session.micListeners.push_back(deviceListener(session, captured, audio::deviceIsAlive,
                                                  [captured](MeetingRecorder& self, Session& s) {
                                                      // The notice only says that the property changed, so
                                                      // the current value is read before the capture is
                                                      // given up.
                                                      if (!alive(self.services_.hardware, captured)) {
                                                          self.restartMic(s);
                                                      }
                                                  }));
    session.micListeners.push_back(deviceListener(
        session, captured, audio::nominalSampleRate, [captured](MeetingRecorder& self, Session& s) {
            // Restarts only when the rate is no longer the one the capture was started with: going
            // from 48000 to 44100 restarts, a notice that still reads 48000 does not. A rate that
            // cannot be read or is not positive restarts as well.
            const auto now = nominalRate(self.services_.hardware, captured);
            if (!(now && *now > 0 && *now == s.micRate)) {
                self.restartMic(s);
            }
        }));
    Log::write(Log::info, "meeting mic: " + services_.devices.string(captured, audio::name).value_or("?") +
                              " at " + std::to_string(static_cast<std::int64_t>(rate)) + " Hz");
    return std::nullopt;
}

// Drops the listeners before the capture they watch. `micDevice` and `micRate` keep their old
// values until the next successful `startMic`.
void MeetingRecorder::stopMic(Session& session) {
    session.micListeners.clear();
    if (session.micIO) {
        session.micIO->stop();
        session.micIO.reset();
    }
}

// Used for the first start and for each rebuild. The tap comes before the file, so a denied or
// failed first tap creates no system.aac. Chunks posted before the writer exists wait in the
// inbox, since the drain runs on this same queue and cannot come in between.
MeetingRecorder::SystemStart MeetingRecorder::startSystem(Session& session) {
    const auto generation = session.system.nextGeneration();
    auto tap = SystemTap::create({services_.hardware, services_.taps, services_.processes}, generation,
                                 session.system.inbox());
    if (!tap) {
        const auto& error = tap.error();
        Log::write(Log::error, "system audio: " + error.message);
        return {error.kind == SystemTapError::Kind::denied ? MeetingSystemAudio::denied
                                                           : MeetingSystemAudio::failed,
                error.message};
    }
    // A rebuild finds the writer of the earlier tap and goes on in the same file.
    if (!session.system.writer()) {
        auto writer = AACWriter::create(services_.encoder, session.dir / "system.aac");
        if (!writer) {
            (*tap)->destroy();
            return {MeetingSystemAudio::failed,
                    "Could not create system.aac: " + writer.error().description()};
        }
        session.system.writer().emplace(std::move(writer).value());
    }
    session.tap = std::move(tap).value();
    return {};
}

// Stops everything that feeds or drives the session but leaves the writers open, because `finish`
// still has to write what remains in the inboxes. Each step copes with a part that was never
// started, so a failed start can use it too.
void MeetingRecorder::teardown(Session& session) {
    session.timer.cancel();
    session.listeners.clear();
    stopMic(session);
    if (session.tap) {
        session.tap->destroy();
        session.tap.reset();
    }
}

void MeetingRecorder::tick(Session& session) {
    // Read once, so that both channels are padded against the same moment.
    const double now = timelineNow(session);
    for (auto* channel : {&session.mic, &session.system}) {
        if (auto failed = channel->drain(now, false, session.t0, out_)) {
            Log::write(Log::error, "meeting write failed: " + failed->description());
            // `finish` closes both files and clears the current session, so the tick must return
            // without draining the other channel or sending a level.
            finish(MeetingStopReason::error, std::nullopt);
            return;
        }
    }
    // Sent after both drains, so the levels take in the chunks of this tick.
    out_.send(HelperToElectron::MeetingLevel{roundedLevel(session.mic.level().take()),
                                             roundedLevel(session.system.level().take())});
}

// Needs a current session. The order matters: the sources stop first, then each channel gets its
// ending drain and its file is closed, and only then are the file sizes known and the result sent.
void MeetingRecorder::finish(MeetingStopReason reason, std::optional<std::string> requestId) {
    // Held here: the session may be the one whose timer task is running.
    const auto session = session_;
    // Taken before the teardown, so the time spent stopping devices does not count towards the
    // duration. Both channels are padded up to this same point.
    const double elapsed = timelineNow(*session);
    teardown(*session);
    std::vector<helper::ipc::MeetingFile> files;
    for (auto* channel : {&session->mic, &session->system}) {
        // A failure here is only logged: the file is still closed and listed, and the other
        // channel still gets its turn.
        if (auto failed = channel->drain(elapsed, true, session->t0, out_)) {
            Log::write(Log::error,
                       "final " + std::string(channel->name()) + " write failed: " + failed->description());
        }
        // A channel that never got a writer adds no entry, so the list may hold the microphone
        // file alone.
        if (auto& writer = channel->writer()) {
            const auto bytes = writer->close();
            files.push_back(
                {channel->kind(), writer->path().string(), static_cast<std::int64_t>(bytes), contentType});
            writer.reset();
        }
    }
    session_.reset();
    // Seconds to whole milliseconds: 12.3456 becomes 12346.
    const auto durationMs = static_cast<std::int64_t>(std::llround(elapsed * 1000));
    // Keeps its own copy of the list, as the original is moved into the message below.
    lastStopped_ = Stopped{session->meetingId, durationMs, files};
    Log::write(Log::info, "meeting " + session->meetingId + " stopped (" +
                              std::string(helper::ipc::toString(reason)) + ") after " +
                              std::to_string(durationMs) + " ms");
    out_.send(HelperToElectron::MeetingStopped{std::move(requestId), session->meetingId, reason, durationMs,
                                               std::move(files)});
}

// A meeting can end by itself after a write error or too many microphone failures. A stop that
// arrives after that is answered with the kept result under its own request id, and so is a
// repeated stop.
void MeetingRecorder::stopOnQueue(const std::string& requestId) {
    if (session_) {
        finish(MeetingStopReason::requested, requestId);
    } else if (lastStopped_) {
        out_.send(HelperToElectron::MeetingStopped{requestId, lastStopped_->meetingId,
                                                   MeetingStopReason::requested, lastStopped_->durationMs,
                                                   lastStopped_->files});
    } else {
        out_.send(HelperToElectron::Error{requestId, "notRecording", "No meeting is recording"});
    }
}

// While no capture runs, the ticks go on and pad the microphone channel with silence, so the
// timeline holds across the gap.
void MeetingRecorder::restartMic(Session& session) {
    stopMic(session);
    auto failed = startMic(session);
    if (!failed) {
        session.micRetries = 0;
        return;
    }
    ++session.micRetries;
    Log::write(Log::error,
               "meeting mic restart failed (" + std::to_string(session.micRetries) + "): " + failed->message);
    // The count was raised just above: failures 1 to 9 each schedule another attempt, and the
    // tenth ends the meeting. With 500 ms between attempts that is about 4.5 s after the first
    // failure.
    if (session.micRetries < retryLimit) {
        services_.queue.postDelayed(retryDelay, forSession(session, [](MeetingRecorder& self, Session& s) {
                                        // A restart that succeeded meanwhile cancels the retry.
                                        if (!s.micIO) {
                                            self.restartMic(s);
                                        }
                                    }));
    } else {
        finish(MeetingStopReason::error, std::nullopt);
    }
}

// The old tap is destroyed before the new one is created. The new tap posts into the same inbox
// under a higher generation, so its audio is resampled afresh.
void MeetingRecorder::rebuildSystem(Session& session, const std::string& why) {
    if (services_.systemAudioUnsupported) {
        return;
    }
    Log::write(Log::info, why + "; rebuilding the system tap");
    if (session.tap) {
        session.tap->destroy();
        session.tap.reset();
    }
    auto started = startSystem(session);
    // A failed rebuild does not end the meeting: the tap stays empty and the channel is padded
    // with silence. `ownProcessesChanged` ignores an empty tap, so the next attempt comes with a
    // change of the default output.
    if (started.status != MeetingSystemAudio::ok) {
        Log::write(Log::error, "system tap rebuild failed (" +
                                   std::string(helper::ipc::toString(started.status)) +
                                   "): " + started.message.value_or(""));
    }
}

void MeetingRecorder::defaultInputChanged(Session& session) {
    if (!session.micFollowsDefault) {
        return;
    }
    // A notice that leads to the device already in use needs no restart. Having no default input
    // at all compares as different, so a restart is still attempted.
    if (services_.devices.defaultInput() == std::optional(session.micDevice)) {
        return;
    }
    Log::write(Log::info, "default input changed; switching the meeting mic");
    restartMic(session);
}

// Only an own process that the tap does not exclude yet calls for a rebuild; one that has gone
// does not. With 41 and 57 excluded, finding 41 alone keeps the tap, while finding 41 and 63
// rebuilds it.
void MeetingRecorder::ownProcessesChanged(Session& session) {
    if (!session.tap) {
        return;
    }
    const auto& excluded = session.tap->excluded();
    const auto own = session.tap->tolvaProcessObjects();
    if (std::all_of(own.begin(), own.end(), [&](AudioObjectID object) {
            return std::find(excluded.begin(), excluded.end(), object) != excluded.end();
        })) {
        return;
    }
    rebuildSystem(session, "Tolva audio processes changed");
}

// Comparing with `session_` matters even when both locks succeed, because a finished session can
// still be held by somebody. The two locked pointers keep recorder and session alive throughout
// the action, which may itself call `finish`.
platform::Task MeetingRecorder::forSession(Session& session,
                                           std::function<void(MeetingRecorder&, Session&)> action) {
    std::weak_ptr<MeetingRecorder> weakSelf = weak_from_this();
    std::weak_ptr<Session> weakSession = session.weak_from_this();
    return [weakSelf, weakSession, action = std::move(action)] {
        auto self = weakSelf.lock();
        auto current = weakSession.lock();
        if (!self || !current || self->session_ != current) {
            return;
        }
        action(*self, *current);
    };
}

// The session check is not enough for a device, since one session can go through several captures.
// A late notice for a device that was restarted still passes, which is why the actions read the
// property again.
std::unique_ptr<PropertyListener> MeetingRecorder::deviceListener(
    Session& session, AudioObjectID device, std::uint32_t selector,
    std::function<void(MeetingRecorder&, Session&)> action) {
    return std::make_unique<PropertyListener>(
        services_.hardware, device, selector, audio::scopeGlobal, services_.queue,
        forSession(session, [device, action = std::move(action)](MeetingRecorder& self, Session& s) {
            // A notice posted before its listener was removed belongs to a capture that is gone.
            if (s.micIO && s.micIO->device() == device) {
                action(self, s);
            }
        }));
}

// Listens on the system object, not on a device, so the session check is the only one needed.
std::unique_ptr<PropertyListener> MeetingRecorder::systemListener(
    std::uint32_t selector, Session& session, std::function<void(MeetingRecorder&, Session&)> action) {
    return std::make_unique<PropertyListener>(services_.hardware, audio::systemObject, selector,
                                              audio::scopeGlobal, services_.queue,
                                              forSession(session, std::move(action)));
}

}  // namespace tolva::app
