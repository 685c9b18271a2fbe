/*
 * Matches observed key events to recent posts: posted() appends stamped entries, and claim() drops
 * the expired ones, then consumes the oldest with the same key and direction.
 */
#include "platform/linux/PostedKeys.hpp"

namespace tolva::platform::linuxdesktop {

void PostedKeys::posted(unsigned xKeycode, bool down, std::int64_t marker) {
    std::lock_guard lock(mutex_);
    posts_.push_back({xKeycode, down, marker, std::chrono::steady_clock::now()});
}

std::optional<std::int64_t> PostedKeys::claim(unsigned xKeycode, bool down) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    // Stamps are taken under the lock and so ascend, which lets the loop stop at the first fresh
    // entry: of posts 600 ms and 200 ms old, the first goes.
    while (!posts_.empty() && now - posts_.front().at > window) {
        posts_.pop_front();
    }
    for (auto it = posts_.begin(); it != posts_.end(); ++it) {
        if (it->xKeycode == xKeycode && it->down == down) {
            auto marker = it->marker;
            posts_.erase(it);
            return marker;
        }
    }
    return std::nullopt;
}

}  // namespace tolva::platform::linuxdesktop
