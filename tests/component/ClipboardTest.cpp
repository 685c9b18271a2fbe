/*
 * Checks how Clipboard writes text, takes and restores a snapshot, and watches over its own write
 * until the clipboard settles. The fake pasteboard records writes and keeps a change count, and it
 * can let a foreign writer act at a chosen poll. settle and snapshot run as tasks in a pause scope
 * on a manual loop, so a test advances time itself. settle needs the count that setText returned,
 * since that is how it tells its own write from a later one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "fakes/FakePasteboard.hpp"
#include "fakes/ManualLoop.hpp"
#include "platform/PauseScope.hpp"
#include "tolva-helper/Clipboard.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using Writer = fakes::FakePasteboard::Writer;
using Item = platform::Pasteboard::Item;

class ClipboardTest : public testing::Test {
  protected:
    struct Finish {
        Clipboard::Settled settled;
        std::chrono::milliseconds at;
    };

    // Runs settle in a pause scope until it ends (the watchdog fails the test instead of hanging it).
    std::optional<Finish> settle(std::int64_t change) {
        std::optional<Finish> finish;
        const auto start = clock.monotonic();
        scope->start(clipboard.settle(text, change), [&](Clipboard::Settled settled) {
            finish = Finish{std::move(settled),
                            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start)};
        });
        // Time moves only through this call, so the second is simulated and everything due within
        // it runs before the call returns.
        loop.advance(1s);
        EXPECT_TRUE(finish) << "settle did not end within 1 s";
        return finish;
    }

    Item ownItem() const {
        return {{"fake/plain-text", fakes::FakePasteboard::bytes(text)},
                {"fake/transient", fakes::FakePasteboard::bytes("yes")}};
    }

    const std::string text = "hello wörld";
    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    fakes::FakePasteboard pasteboard{clock};
    Clipboard clipboard{pasteboard, loop};
    // Declared last and so destroyed first, which ends running tasks before the loop and the
    // clipboard they use are gone. It is held by pointer so that a test can end it earlier.
    std::unique_ptr<platform::PauseScope> scope = std::make_unique<platform::PauseScope>(loop);
};

TEST_F(ClipboardTest, SetTextWritesOneItemWithTheMarkerOnlyWhenTransient) {
    pasteboard.content = {fakes::FakePasteboard::textItem("before")};

    EXPECT_EQ(clipboard.setText(text, true), 101);
    EXPECT_THAT(pasteboard.writes, testing::ElementsAre(testing::ElementsAre(ownItem())));

    EXPECT_EQ(clipboard.setText(text, false), 102);
    EXPECT_THAT(pasteboard.content, testing::ElementsAre(fakes::FakePasteboard::textItem(text)));
    EXPECT_EQ(pasteboard.clears, 2);
}

TEST_F(ClipboardTest, RestorePutsTheSnapshotBackInOneWrite) {
    // The image data contains a zero byte, so its length of 6 is given explicitly; without it the
    // string would end after "PNG". The restore has to keep all six bytes.
    const Item first = {{"text/html", fakes::FakePasteboard::bytes("<b>x</b>")},
                        {"fake/plain-text", fakes::FakePasteboard::bytes("x")},
                        {"image/png", fakes::FakePasteboard::bytes(std::string("\x89PNG\0\1", 6))}};
    const Item second = {{"text/uri-list", fakes::FakePasteboard::bytes("file:///tmp/a")}};
    // The third item has no types at all and must still survive the round trip as an item of its
    // own.
    pasteboard.content = {first, second, Item{}};
    pasteboard.answerLater(loop, 5ms);  // as from another process
    std::optional<Clipboard::Snapshot> taken;
    scope->start(clipboard.snapshot(), [&](Clipboard::Snapshot items) { taken = std::move(items); });
    loop.advance(10ms);
    ASSERT_TRUE(taken);
    const auto snapshot = *taken;

    clipboard.setText(text, true);
    // Forgets the write made by setText, so that what is compared below is the restore's single
    // write.
    pasteboard.writes.clear();
    clipboard.restore(snapshot);

    EXPECT_THAT(pasteboard.writes, testing::ElementsAre(testing::ElementsAre(first, second, Item{})));
    EXPECT_EQ(pasteboard.content, snapshot);
}

TEST_F(ClipboardTest, RestoreOfAnEmptySnapshotLeavesTheClipboardEmpty) {
    clipboard.setText(text, true);
    pasteboard.writes.clear();
    const auto before = pasteboard.count;

    clipboard.restore({});

    EXPECT_TRUE(pasteboard.content.empty());
    EXPECT_TRUE(pasteboard.writes.empty());
    EXPECT_EQ(pasteboard.count, before + 1);  // cleared all the same: the clipboard is no longer ours
}

// Our text is written at count 101. Every foreign write adds 1 to the count, and so does every rewrite.
struct SettleCase {
    const char* name;
    std::vector<std::pair<int, Writer>> interference;  // (poll, writer)
    std::int64_t change;
    std::string state;
    // The expected times fit polls 25 ms apart, poll 0 at 25 ms, and an end once 75 ms have passed
    // without a disturbance. A touch at poll 2 comes at 75 ms and so ends at 150 ms. Constant
    // touching ends at poll 11, at 12 * 25 = 300 ms.
    std::chrono::milliseconds at;
    std::size_t rewrites;
};

class SettleTest : public ClipboardTest, public testing::WithParamInterface<SettleCase> {};

TEST_P(SettleTest, EndsWithTheCountAndStateOfTheLastDisturbance) {
    const auto& c = GetParam();
    const auto change = clipboard.setText(text, true);
    ASSERT_EQ(change, 101);
    for (auto [poll, writer] : c.interference) {
        pasteboard.interfereAtPoll(poll, writer);
    }

    auto finish = settle(change);

    ASSERT_TRUE(finish);
    EXPECT_EQ(finish->settled.change, c.change);
    EXPECT_EQ(finish->settled.state, c.state);
    EXPECT_EQ(finish->at, c.at);
    // The extra one is the write by setText before settle began.
    ASSERT_EQ(pasteboard.writes.size(), 1 + c.rewrites);
    for (const auto& written : pasteboard.writes) {
        EXPECT_THAT(written, testing::ElementsAre(ownItem()));  // every rewrite is transient
    }
    // After "replaced" the foreign content is left in place, so the pasteboard's count is already
    // one past the reported one.
    if (c.state != "replaced") {
        EXPECT_EQ(pasteboard.changeCount(), finish->settled.change) << "nobody wrote after the result";
    }
}

std::vector<std::pair<int, Writer>> atPolls(int from, int to, Writer writer) {
    std::vector<std::pair<int, Writer>> polls;
    for (int poll = from; poll <= to; ++poll) {
        polls.emplace_back(poll, writer);
    }
    return polls;
}

std::vector<std::pair<int, Writer>> joined(std::vector<std::pair<int, Writer>> a,
                                           const std::vector<std::pair<int, Writer>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A touch that leaves the same text is accepted with its new count, while other or no text is
// written over. One replacement gives 101 + 1 foreign + 1 rewrite = 103, two give 105. A third is
// not answered: the result is "replaced" at once, still with 105, the count of the last own write.
// The state counts rewrites, so a touch after one still reads "rewritten1". In the last case 11
// touches lead to 112, and the replacement and its rewrite to 114, with no quiet time after it.
const SettleCase settleCases[] = {
    {"Quiet", {}, 101, "stable", 75ms, 0},
    {"TouchedAtFirstPoll", {{0, Writer::sameText}}, 102, "touched", 100ms, 0},
    {"TouchedJustBeforeTheQuietEnd", {{2, Writer::sameText}}, 102, "touched", 150ms, 0},
    {"TouchedAtEveryPoll", atPolls(0, 11, Writer::sameText), 113, "touched", 300ms, 0},
    {"ReplacedOnce", {{0, Writer::otherText}}, 103, "rewritten1", 100ms, 1},
    {"EmptiedOnce", {{1, Writer::emptied}}, 103, "rewritten1", 125ms, 1},
    {"ReplacedTwice", {{0, Writer::otherText}, {1, Writer::otherText}}, 105, "rewritten2", 125ms, 2},
    {"ReplacedThreeTimes", atPolls(0, 2, Writer::otherText), 105, "replaced", 75ms, 2},
    {"ThirdReplacementAfterQuiet",
     {{0, Writer::otherText}, {2, Writer::otherText}, {4, Writer::otherText}},
     105,
     "replaced",
     125ms,
     2},
    {"RewrittenThenTouched", {{0, Writer::otherText}, {1, Writer::sameText}}, 104, "rewritten1", 125ms, 1},
    {"ReplacedAtTheLastPoll", joined(atPolls(0, 10, Writer::sameText), {{11, Writer::otherText}}), 114,
     "rewritten1", 300ms, 1},
};

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clipboard, SettleTest, testing::ValuesIn(settleCases),
                         [](const testing::TestParamInfo<SettleCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ClipboardTest, SettleStopsWithItsScope) {
    const auto change = clipboard.setText(text, true);
    pasteboard.interfereAtPoll(2, Writer::otherText);
    bool finished = false;
    scope->start(clipboard.settle(text, change), [&](Clipboard::Settled) { finished = true; });
    // Polls 0 and 1 have run by 60 ms, and the foreign write is due at poll 2, at 75 ms. Ending
    // the scope in between must also cancel the timer for that poll.
    loop.advance(60ms);

    scope.reset();
    loop.advance(1s);

    EXPECT_FALSE(finished);
    EXPECT_EQ(pasteboard.writes.size(), 1u) << "no rewrite after the scope went";
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tolva::app
