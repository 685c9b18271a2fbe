/*
 * Runs posted tasks, timeouts and descriptor watches on GLib's default main context. A posted task
 * enters a locked queue, and the first of a batch attaches an idle source whose callback swaps the
 * queue out and runs it. A delayed task has a timeout source of its own, recorded by id until it
 * fires or is cancelled. The mutex guards the queue, the drain state, the id counter and the timer
 * map; it is released before a task runs, so a task may call back into the loop. Descriptor
 * watches use neither the mutex nor the map and are known by their GLib source id.
 */
#include "platform/linux/GLibMainLoop.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <utility>

namespace tolva::platform::linuxdesktop {

// What a timeout source carries to fireDelayed(). The source owns it and deletes it, with the
// task, through its destroy notify, whether the timer fired or was cancelled.
struct GLibMainLoop::Delayed {
    GLibMainLoop* loop;
    TimerId id;
    Task task;
};

// g_main_context_default() lends its reference, so the destructor releases loop_ but not context_.
GLibMainLoop::GLibMainLoop() : context_(g_main_context_default()), loop_(g_main_loop_new(context_, FALSE)) {}

GLibMainLoop::~GLibMainLoop() {
    std::lock_guard lock(mutex_);
    if (drainSource_ != nullptr) {
        g_source_destroy(drainSource_);
        g_source_unref(drainSource_);
    }
    for (auto& [id, source] : delayed_) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    g_main_loop_unref(loop_);
}

void GLibMainLoop::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    // Three posts before the drain runs attach one source and leave three tasks in the queue.
    if (!drainScheduled_) {
        drainScheduled_ = true;
        drainSource_ = g_idle_source_new();  // the loop's reference, given up when the drain runs
        // An idle source starts at a lower priority; raising it lets the drain compete with
        // timeouts and watches instead of waiting until they are quiet.
        g_source_set_priority(drainSource_, G_PRIORITY_DEFAULT);
        g_source_set_callback(drainSource_, &GLibMainLoop::drainPosted, this, nullptr);
        g_source_attach(drainSource_, context_);
    }
}

int GLibMainLoop::drainPosted(void* self) {
    auto* loop = static_cast<GLibMainLoop*>(self);
    std::deque<Task> batch;
    {
        std::lock_guard lock(loop->mutex_);
        // The flag is cleared under the same lock as the swap, so a post from a running task
        // attaches a new source instead of relying on this one.
        batch.swap(loop->posted_);
        loop->drainScheduled_ = false;
        g_source_unref(std::exchange(loop->drainSource_, nullptr));  // still alive until this returns
    }
    // Tasks posted meanwhile schedule the next batch, which runs after this one.
    for (auto& task : batch) {
        task();
    }
    return G_SOURCE_REMOVE;
}

TimerId GLibMainLoop::postDelayed(std::chrono::nanoseconds delay, Task task) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    std::lock_guard lock(mutex_);
    TimerId id = nextId_++;
    GSource* source = g_timeout_source_new(static_cast<guint>(ms < 0 ? 0 : ms));
    auto* delayed = new Delayed{this, id, std::move(task)};
    g_source_set_callback(source, &GLibMainLoop::fireDelayed, delayed,
                          [](void* data) { delete static_cast<Delayed*>(data); });
    // Recorded before the attach and under the lock: once attached, the source may fire on the
    // loop's thread at once, and fireDelayed() must find the id.
    delayed_.emplace(id, source);
    g_source_attach(source, context_);
    return id;
}

int GLibMainLoop::fireDelayed(void* data) {
    auto* delayed = static_cast<Delayed*>(data);
    GSource* source = nullptr;
    {
        std::lock_guard lock(delayed->loop->mutex_);
        auto found = delayed->loop->delayed_.find(delayed->id);
        // cancel() came between the dispatch and this lock. It took over the map's reference, so
        // there is nothing to release here and the task does not run.
        if (found == delayed->loop->delayed_.end()) {
            return G_SOURCE_REMOVE;
        }
        source = found->second;
        // From here this function holds the map's reference; a cancel of the same id from within
        // the task finds no entry and returns.
        delayed->loop->delayed_.erase(found);
    }
    delayed->task();
    // The source is removed when this returns, which frees `delayed`.
    g_source_unref(source);
    return G_SOURCE_REMOVE;
}

void GLibMainLoop::cancel(TimerId id) {
    GSource* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = delayed_.find(id);
        if (found == delayed_.end()) {
            return;
        }
        source = found->second;
        delayed_.erase(found);
    }
    g_source_destroy(source);
    g_source_unref(source);
}

void GLibMainLoop::run() {
    g_main_loop_run(loop_);
}

void GLibMainLoop::quit() {
    g_main_loop_quit(loop_);
}

}  // namespace tolva::platform::linuxdesktop

namespace tolva::platform::linuxdesktop {

MainLoop::WatchId GLibMainLoop::watchReadable(int fd, std::function<void()> onReady) {
    // The source owns this heap copy and deletes it when it is removed. Hang-up and error also
    // call it, so a closed peer wakes the reader.
    auto* callback = new std::function<void()>(std::move(onReady));
    return g_unix_fd_add_full(
        G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int, GIOCondition, void* data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        callback, [](void* data) { delete static_cast<std::function<void()>*>(data); });
}

void GLibMainLoop::unwatch(WatchId id) {
    // GLib source ids are above 0, so 0 can stand for no watch.
    if (id != 0) {
        g_source_remove(static_cast<guint>(id));
    }
}

}  // namespace tolva::platform::linuxdesktop
