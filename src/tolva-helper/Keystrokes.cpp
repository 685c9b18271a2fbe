/*
 * Posts the paste chord as timed synthetic key events and checks through the shared probe whether
 * its V came back. The probe is cleared before the first chord, which goes to the HID stream; if
 * the V stays unseen, the chord is repeated on the session stream.
 */
#include "tolva-helper/Keystrokes.hpp"

namespace tolva::app {

using namespace std::chrono_literals;
using Stream = platform::KeyPoster::Stream;

std::optional<std::uint16_t> KeyLayout::keyCode(platform::KeyLayout& layout, char16_t character) {
    for (std::uint16_t code = 0; code <= 127; ++code) {
        auto typed = layout.characters(code);
        // The key must yield exactly this one character; a longer result that merely contains it
        // is passed over.
        if (typed && typed->size() == 1 && (*typed)[0] == character) {
            return code;
        }
    }
    return std::nullopt;
}

platform::Async<> Keystrokes::postChord(Stream stream, bool withShift) {
    const auto modifier = poster_.pasteModifier();
    const std::uint64_t held = withShift ? modifier.flags | shiftFlags : modifier.flags;
    const std::int64_t v = KeyLayout::keyCode(layout_, u'v').value_or(ansiV);
    // A key that cannot be posted is skipped; its pause still happens.
    poster_.post(stream, modifier.keycode, true, modifier.flags, marker);
    co_await platform::sleep(main_, 8ms);
    if (withShift) {
        poster_.post(stream, shiftKeycode, true, held, marker);
        co_await platform::sleep(main_, 8ms);
    }
    poster_.post(stream, v, true, held, marker);
    co_await platform::sleep(main_, 8ms);
    poster_.post(stream, v, false, held, marker);
    co_await platform::sleep(main_, 8ms);
    if (withShift) {
        poster_.post(stream, shiftKeycode, false, modifier.flags, marker);
        co_await platform::sleep(main_, 8ms);
    }
    poster_.post(stream, modifier.keycode, false, 0, marker);
}

platform::Async<std::string> Keystrokes::postCommandV(bool withShift) {
    probe_.vSeen = false;
    co_await postChord(Stream::hid, withShift);
    // The monitor sets the flag from its tap callback, which can run while this suspends. The
    // verdict falls about 84 ms after the first key at the earliest, 100 ms with Shift.
    co_await platform::sleep(main_, 60ms);
    if (probe_.vSeen) {
        co_return "hid";
    }
    co_await postChord(Stream::session, withShift);
    co_await platform::sleep(main_, 30ms);
    co_return probe_.vSeen ? "session" : "session(unseen)";
}

}  // namespace tolva::app
