#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/MainLoop.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace tolva::platform::linuxdesktop {

// The main loop on GLib's default main context, which the accessibility client library also uses.
// Posted tasks go through one queue of our own, so they run strictly in posting order; delayed tasks
// are GLib timeouts (millisecond resolution, rounded up) on the monotonic clock.
class GLibMainLoop final : public MainLoop {
  public:
    GLibMainLoop();
    ~GLibMainLoop() override;

    void post(Task task) override;
    TimerId postDelayed(std::chrono::nanoseconds delay, Task task) override;
    void cancel(TimerId id) override;
    void run() override;
    void quit() override;
    WatchId watchReadable(int fd, std::function<void()> onReady) override;
    void unwatch(WatchId id) override;

  private:
    struct Delayed;
    static int drainPosted(void* self);
    static int fireDelayed(void* delayed);

    GMainContext* context_;
    GMainLoop* loop_;
    std::mutex mutex_;
    std::deque<Task> posted_;
    bool drainScheduled_ = false;
    // The idle source that will run the posted tasks, while one is attached; the default context outlives
    // the loop, so the loop removes it when it goes.
    GSource* drainSource_ = nullptr;
    std::map<TimerId, GSource*> delayed_;
    TimerId nextId_ = 1;
};

}  // namespace tolva::platform::linuxdesktop
