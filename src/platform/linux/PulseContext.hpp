#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

typedef struct pa_threaded_mainloop pa_threaded_mainloop;
typedef struct pa_context pa_context;

namespace tolva::platform::linux {

// The process's one connection to the sound server (PulseAudio, or PipeWire's pulse server), on the
// client library's own thread. It connects on first use and again after the server has gone away; a
// missing server costs one failed connection attempt per use.
class PulseContext {
  public:
    PulseContext();
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connects when not connected, waiting at most `timeout`. True when the context is ready.
    bool ensureConnected(std::chrono::milliseconds timeout);

    // Counts successful connections, so that callers can tell a reconnection.
    std::uint64_t generation() const { return generation_; }

    // Runs `work` with the client thread locked out. Inside, wait() blocks until signal() (called from
    // a client-library callback) or until the deadline passes.
    void withLock(const std::function<void(pa_context*)>& work);
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Waits (with the lock held) until `done` is true or `timeout` has passed; false on time-out.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  private:
    static void onStateChange(pa_context* context, void* self);
    void dropContext();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace tolva::platform::linux
