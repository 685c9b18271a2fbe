/*
 * Checks how Keystrokes posts a paste chord step by step, and which word it reports for where the
 * chord was seen. The poster hands its events to the fake taps; a started HotkeyMonitor listens
 * there and marks the V in the shared PasteProbe, which Keystrokes consults after the chord. If
 * the V goes unseen at the HID stream, the whole chord is posted again at the session stream. Time
 * moves only through the manual loop, so each post has an exact time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeEventTaps.hpp"
#include "fakes/FakeKeyboard.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "platform/PauseScope.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Keystrokes.hpp"
#include "tolva-helper/PasteProbe.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using Stream = platform::KeyPoster::Stream;

class KeystrokesTest : public testing::Test {
  protected:
    KeystrokesTest() {
        probe.vSeen = true;  // stale from an earlier paste: postCommandV clears it
        layout.keys = {{9, u"v"}, {0, u"a"}};
    }

    // Runs one unshifted chord to its end. The 1 s is ample: even the longest path, two chords and
    // both waits, takes 138 ms.
    std::string postCommandV() {
        std::optional<std::string> result;
        keystrokes.postCommandV().start([&](std::string word) { result = std::move(word); });
        loop.advance(1s);
        EXPECT_TRUE(result);
        return result.value_or("");
    }

    std::vector<std::pair<Stream, std::chrono::milliseconds>> postTimes() const {
        std::vector<std::pair<Stream, std::chrono::milliseconds>> times;
        for (const auto& post : poster.posts) {
            times.emplace_back(post.stream, std::chrono::duration_cast<std::chrono::milliseconds>(post.at));
        }
        return times;
    }

    // Members are built in this order and destroyed in reverse, so the clock, taps and probe that
    // later ones are given must stay above them.
    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    fakes::RecordingOutput recording;
    fakes::FakeEventTaps taps;
    fakes::FakeKeyPoster poster{clock, taps};
    fakes::FakeKeyLayout layout;
    PasteProbe probe;
    Keystrokes keystrokes{poster, layout, probe, loop};
    // Constructed for every test but deaf until start() is called; tests that leave it stopped get
    // the unseen outcome.
    HotkeyMonitor monitor{recording.output, taps, 59, probe, [](auto) {}};
};

// Compares field by field so that a mismatch names the post and its values. The ASSERT on the size
// leaves only this helper, before a missing element could be indexed.
void expectPosts(const std::vector<fakes::FakeKeyPoster::Post>& posts,
                 const std::vector<fakes::FakeKeyPoster::Post>& expected) {
    ASSERT_EQ(posts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& a = posts[i];
        const auto& b = expected[i];
        EXPECT_TRUE(a.stream == b.stream && a.keycode == b.keycode && a.down == b.down &&
                    a.flags == b.flags && a.marker == b.marker && a.at == b.at)
            << "post " << i << ": key " << a.keycode << (a.down ? " down" : " up") << " flags 0x" << std::hex
            << a.flags << std::dec << " at " << a.at.count() << " ns";
    }
}

TEST_F(KeystrokesTest, AChordTheMonitorSeesIsPostedOnceAtTheHidStream) {
    ASSERT_TRUE(monitor.start());
    EXPECT_EQ(postCommandV(), "hid");
    // Steps are 8 ms apart. The modifier's flags stay on through both V events and drop to 0 with
    // its own key-up; four posts in all mean that no session chord followed.
    expectPosts(poster.posts, {
                                  {Stream::hid, 59, true, 0x40001, Keystrokes::marker, 0ms},
                                  {Stream::hid, 9, true, 0x40001, Keystrokes::marker, 8ms},
                                  {Stream::hid, 9, false, 0x40001, Keystrokes::marker, 16ms},
                                  {Stream::hid, 59, false, 0, Keystrokes::marker, 24ms},
                              });
}

// The paste chord of terminal emulators: Shift joins the modifier around the V, and its marked key-down is
// no V for the probe.
TEST_F(KeystrokesTest, AShiftedChordHoldsShiftAroundTheV) {
    ASSERT_TRUE(monitor.start());
    std::optional<std::string> result;
    keystrokes.postCommandV(true).start([&](std::string word) { result = std::move(word); });
    // At 15 ms the posts due at 0 and 8 ms are out and the V, due at 16 ms, is not.
    loop.advance(15ms);
    ASSERT_EQ(poster.posts.size(), 2u) << "modifier and Shift down";
    EXPECT_FALSE(probe.vSeen) << "the marked Shift-down is not the V";
    loop.advance(1s);
    EXPECT_EQ(result, "hid");
    // Modifier and Shift flags together, 0x60003. Shift's key-up at 32 ms already carries the
    // modifier's flags alone.
    constexpr std::uint64_t both = 0x40001 | 0x20002;
    expectPosts(poster.posts, {
                                  {Stream::hid, 59, true, 0x40001, Keystrokes::marker, 0ms},
                                  {Stream::hid, 56, true, both, Keystrokes::marker, 8ms},
                                  {Stream::hid, 9, true, both, Keystrokes::marker, 16ms},
                                  {Stream::hid, 9, false, both, Keystrokes::marker, 24ms},
                                  {Stream::hid, 56, false, 0x40001, Keystrokes::marker, 32ms},
                                  {Stream::hid, 59, false, 0, Keystrokes::marker, 40ms},
                              });
}

TEST_F(KeystrokesTest, AnUnseenShiftedChordIsRetriedShiftedAtTheSessionStream) {
    std::optional<std::string> result;
    keystrokes.postCommandV(true).start([&](std::string word) { result = std::move(word); });
    // Six posts with five 8 ms gaps make 40 ms. The retry therefore starts at 40 + 60 = 100 ms,
    // and the answer comes 30 ms after its last post, at 170 ms.
    loop.advance(169ms);
    EXPECT_FALSE(result) << "40 + 60 + 40 + 30 ms";
    loop.advance(1ms);
    EXPECT_EQ(result, "session(unseen)");
    ASSERT_EQ(poster.posts.size(), 12u);
    EXPECT_EQ(poster.posts[6].stream, Stream::session);
    // Posts 6 to 11 are the retry; 7 and 10 are its Shift down and up, which shows that the retry
    // keeps the shifted form.
    EXPECT_EQ(poster.posts[6].at, 100ms);
    EXPECT_EQ(poster.posts[7].keycode, Keystrokes::shiftKeycode);
    EXPECT_EQ(poster.posts[10].keycode, Keystrokes::shiftKeycode);
}

TEST_F(KeystrokesTest, AChordSeenOnlyAtTheSessionStreamSaysSo) {
    ASSERT_TRUE(monitor.start());
    // The HID posts are still recorded but no longer reach the monitor, so the first chord counts
    // as unseen and the second begins 60 ms after its last post, at 24 + 60 = 84 ms.
    poster.delivered = {Stream::session};
    EXPECT_EQ(postCommandV(), "session");
    EXPECT_THAT(postTimes(),
                testing::ElementsAre(std::pair{Stream::hid, 0ms}, std::pair{Stream::hid, 8ms},
                                     std::pair{Stream::hid, 16ms}, std::pair{Stream::hid, 24ms},
                                     std::pair{Stream::session, 84ms}, std::pair{Stream::session, 92ms},
                                     std::pair{Stream::session, 100ms}, std::pair{Stream::session, 108ms}));
}

TEST_F(KeystrokesTest, WithoutAMonitorTheChordIsPostedTwiceAndUnseen) {
    std::optional<std::string> result;
    keystrokes.postCommandV().start([&](std::string word) { result = std::move(word); });
    // One millisecond short of the end, so the test pins both waits exactly: 60 ms after the first
    // chord and 30 ms after the second.
    loop.advance(137ms);
    EXPECT_FALSE(result) << "24 + 60 + 24 + 30 ms";
    loop.advance(1ms);
    EXPECT_EQ(result, "session(unseen)");
    EXPECT_EQ(poster.posts.size(), 8u);
}

TEST_F(KeystrokesTest, AnOwnerThatGoesMidChordTakesItsPausedStepsWithIt) {
    bool finished = false;
    {
        // The scope owns the running steps. Leaving the block destroys it between the V's key-down
        // at 8 ms and its key-up at 16 ms, which must cancel the timer and never call the
        // callback.
        platform::PauseScope paste(loop);
        paste.start(keystrokes.postCommandV(), [&](const std::string&) { finished = true; });
        loop.advance(10ms);
        ASSERT_EQ(poster.posts.size(), 2u) << "modifier and V down";
    }
    loop.advance(1s);
    EXPECT_EQ(poster.posts.size(), 2u) << "no step after the owner went";
    EXPECT_FALSE(finished);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(KeystrokesTest, TheVKeyComesFromTheLayout) {
    struct Case {
        std::map<std::uint16_t, std::u16string> keys;
        std::optional<std::uint16_t> expected;
    };
    // Each case replaces the whole layout. The second shows that the character decides and not the
    // usual position: key 9 gives k here, so 47 is found.
    const Case cases[] = {
        {{{9, u"v"}}, 9},
        {{{47, u"v"}, {9, u"k"}}, 47},
        {{{47, u"v"}, {20, u"v"}}, 20},  // the lowest code wins
        {{{9, u"V"}}, std::nullopt},     // exact comparison: upper case is another character
        {{{9, u"vv"}}, std::nullopt},    // exactly one unit
        {{{130, u"v"}}, std::nullopt},   // only codes 0 to 127
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        layout.keys = c.keys;
        EXPECT_EQ(KeyLayout::keyCode(layout, u'v'), c.expected);
    }
    layout.keys = {{9, u"м"}};  // no v on this layout: the ANSI V key is posted
    postCommandV();
    // Post 0 is the modifier, so post 1 is the V's key-down.
    EXPECT_EQ(poster.posts[1].keycode, Keystrokes::ansiV);
}

}  // namespace
}  // namespace tolva::app
