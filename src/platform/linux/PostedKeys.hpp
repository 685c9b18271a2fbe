#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace tolva::platform::linuxdesktop {

// What the key poster has just posted, so that the tap can recognise the helper's own events: every XTest
// event, from any client, arrives from the same virtual device, so an event is ours when it matches a key
// and direction we posted moments ago. Each posted key matches one event.
class PostedKeys {
  public:
    void posted(unsigned xKeycode, bool down, std::int64_t marker);
    // The marker of a matching recent post (consumed), or none.
    std::optional<std::int64_t> claim(unsigned xKeycode, bool down);

  private:
    struct Post {
        unsigned xKeycode;
        bool down;
        std::int64_t marker;
        std::chrono::steady_clock::time_point at;
    };
    static constexpr auto window = std::chrono::milliseconds(500);

    std::mutex mutex_;
    std::deque<Post> posts_;
};

}  // namespace tolva::platform::linuxdesktop
