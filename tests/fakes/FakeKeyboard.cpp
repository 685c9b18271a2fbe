/*
 * Records each post with the clock's time, then passes it to the live tap if its stream is in
 * `delivered`; the post succeeds either way.
 */
#include "fakes/FakeKeyboard.hpp"

namespace tolva::fakes {

bool FakeKeyPoster::post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
                         std::int64_t marker) {
    posts.push_back({stream, keycode, down, flags, marker, clock_.monotonic()});
    if (delivered.count(stream) > 0) {
        platform::TapEvent event;
        event.timestamp = clock_.monotonic();
        event.userData = marker;
        event.keycode = keycode;
        event.flags = flags;
        // The paste modifier, keycode 59, yields flagsChanged for press and release alike; `down`
        // decides for other keys.
        event.type = keycode == pasteModifier().keycode ? platform::TapEvent::flagsChanged
                     : down                             ? platform::TapEvent::keyDown
                                                        : platform::TapEvent::keyUp;
        taps_.emit(event);
    }
    return true;
}

}  // namespace tolva::fakes
