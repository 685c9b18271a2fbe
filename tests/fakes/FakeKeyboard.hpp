#pragma once

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "fakes/FakeEventTaps.hpp"
#include "fakes/ManualClock.hpp"
#include "platform/KeyPoster.hpp"

namespace tolva::fakes {

// A key poster that records what it posts and, for the streams in `delivered`, hands each event to the
// live fake tap as the system would (with its marker); and a layout set by the test.
class FakeKeyPoster final : public platform::KeyPoster {
  public:
    struct Post {
        Stream stream;
        std::int64_t keycode;
        bool down;
        std::uint64_t flags;
        std::int64_t marker;
        std::chrono::nanoseconds at;
    };

    FakeKeyPoster(ManualClock& clock, FakeEventTaps& taps) : clock_(clock), taps_(taps) {}

    std::set<Stream> delivered{Stream::hid, Stream::session};
    std::vector<Post> posts;

    PasteModifier pasteModifier() const override { return {59, 0x40001}; }
    bool post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
              std::int64_t marker) override;

  private:
    ManualClock& clock_;
    FakeEventTaps& taps_;
};

class FakeKeyLayout final : public platform::KeyLayout {
  public:
    std::map<std::uint16_t, std::u16string> keys;
    std::optional<std::u16string> characters(std::uint16_t keycode) override {
        auto found = keys.find(keycode);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
};

}  // namespace tolva::fakes
