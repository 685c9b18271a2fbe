#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/PermissionServices.hpp"
#include "platform/linux/PulseContext.hpp"

namespace tolva::platform::linuxdesktop {

// The microphone permission on a Linux desktop: the sound server accepts a recording client. The answer
// is kept current from the context's connection notices: every new connection is probed with a corked
// record stream, in the background; without a connection, and until a probe says otherwise, the answer
// is "denied". A probe that fails is retried every `retryDelay` while connected; a probe the server is
// slow to answer is never given up, so a late answer still grants.
//
// Threads: authorization() and request() on any thread but the client library's; neither waits on the
// server. State is kept under the context lock.
class PulseMicrophoneAccess {
  public:
    explicit PulseMicrophoneAccess(PulseContext& pulse);
    ~PulseMicrophoneAccess();
    PulseMicrophoneAccess(const PulseMicrophoneAccess&) = delete;
    PulseMicrophoneAccess& operator=(const PulseMicrophoneAccess&) = delete;

    static constexpr std::chrono::milliseconds requestBound{1000};
    static constexpr std::chrono::milliseconds retryDelay{2000};

    // The answer as it stands.
    PermissionServices::MicrophoneAuthorization authorization() const;
    // Whether the sound server is connected now.
    bool serverConnected() const { return connected_; }
    // Probes afresh (unless a probe is under way) and returns at once. `handler` runs once, on the client
    // library's thread with the context lock held (so it must not call back into the sound-server
    // objects), with the probe's answer, or with the answer as it stands after `requestBound`.
    void request(std::function<void(bool granted)> handler);
    // Returns once the first probe has answered or a connection attempt has failed, or at `deadline`.
    // For start-up only.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline);

  private:
    void onNotice(pa_context* context, const PulseContext::Notice& notice);
    // With the context lock held, as everything below.
    void probe(pa_context* context);
    void onProbeState(pa_stream* stream);
    void dropProbe();
    void answer(bool granted);
    void answerHandlers();
    void scheduleRetry();

    PulseContext& pulse_;
    PulseContext::SubscriberId subscription_ = 0;
    std::atomic<bool> granted_ = false;
    std::atomic<bool> connected_ = false;

    // Under the context lock.
    pa_stream* probe_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_time_event* handlersDue_ = nullptr;
    std::vector<std::function<void(bool)>> handlers_;

    std::mutex mutex_;
    std::condition_variable answeredChanged_;
    bool answered_ = false;  // under mutex_
};

}  // namespace tolva::platform::linuxdesktop
