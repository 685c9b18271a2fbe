/*
 * Pins down how a HotkeyConfig, three hotkey texts and two settings, turns into a ResolvedHotkeys
 * or into one error. The success cases compare sets of keys and converted numbers, the failure
 * cases the whole description of the error. Order is part of what is tested: the texts are parsed
 * first, push-to-talk before command, then the pairs are compared, and the first problem found is
 * the one returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "helper/hotkeys/ResolvedHotkeys.hpp"

namespace tolva::helper::hotkeys {
namespace {

using ipc::HotkeyConfig;

TEST(ResolvedHotkeys, DefaultConfigurationResolves) {
    auto resolved = ResolvedHotkeys::from(HotkeyConfig{});
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, (ResolvedHotkeys{
                             .pushToTalk = Hotkey{{KeyId::fn}},
                             .command = Hotkey{{KeyId::fn, KeyId::ctrl}},
                             .prompt = Hotkey{{KeyId::fn, KeyId::shift}},
                             .handsFreeDoubleTap = true,
                             .minHoldMs = 250.0,
                         }));
    EXPECT_EQ(ResolvedHotkeys::doubleTapWindowMs, 400.0);
}

TEST(ResolvedHotkeys, CopiesDoubleTapAndClampsMinHoldBelowAtZero) {
    struct Case {
        bool handsFreeDoubleTap;
        std::int64_t minHoldMs;
        double expected;
    };
    // The largest int64 has no exact double. The expected literal and the converted value both
    // round to 2^63, so comparing them for equality still holds.
    const Case cases[] = {
        {false, 250, 250.0},
        {true, -5, 0.0},
        {true, 0, 0.0},
        {false, 1, 1.0},
        {true, std::numeric_limits<std::int64_t>::min(), 0.0},
        {true, std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0},
    };
    for (const auto& c : cases) {
        auto resolved = ResolvedHotkeys::from(
            HotkeyConfig{.handsFreeDoubleTap = c.handsFreeDoubleTap, .minHoldMs = c.minHoldMs});
        ASSERT_TRUE(resolved.ok()) << resolved.error();
        EXPECT_EQ(resolved->handsFreeDoubleTap, c.handsFreeDoubleTap);
        EXPECT_EQ(resolved->minHoldMs, c.expected) << c.minHoldMs;
    }
}

TEST(ResolvedHotkeys, ReportsTheFirstProblem) {
    struct Case {
        std::string_view name;
        HotkeyConfig config;
        std::string_view message;
    };
    // A member that a case leaves out keeps its default, so one text is enough for a clash:
    // "ctrl+fn" meets the default command "fn+ctrl", and "shift + globe" becomes shift and fn, the
    // default prompt.
    const Case cases[] = {
        {"same keys, other spelling",
         {.pushToTalk = "fn", .command = "Fn"},
         "pushToTalk and command use the same keys"},
        {"same set, other order", {.pushToTalk = "ctrl+fn"}, "pushToTalk and command use the same keys"},
        {"push-to-talk and prompt",
         {.pushToTalk = "shift + globe"},
         "pushToTalk and prompt use the same keys"},
        {"command and prompt", {.command = "shift+fn"}, "command and prompt use the same keys"},
        {"all three equal",
         {.pushToTalk = "cmd", .command = "cmd", .prompt = "cmd"},
         "pushToTalk and command use the same keys"},
        {"bad push-to-talk and bad command", {.pushToTalk = "f1", .command = ""}, "unknown key 'f1' in 'f1'"},
        {"bad command", {.command = "fn+"}, "empty hotkey 'fn+'"},
        {"bad prompt", {.prompt = "esc"}, "esc is reserved for cancel"},
        // Every text is parsed before any two are compared.
        {"clash and a bad prompt", {.command = "fn", .prompt = "x+y+"}, "empty hotkey 'x+y+'"},
    };
    for (const auto& c : cases) {
        auto resolved = ResolvedHotkeys::from(c.config);
        ASSERT_FALSE(resolved.ok()) << c.name << " resolved to " << *resolved;
        EXPECT_EQ(resolved.error().description, c.message) << c.name;
    }
}

TEST(ResolvedHotkeys, AcceptsHotkeysThatLieInsideOthers) {
    // Only equal sets clash. ctrl alone is a subset of ctrl+shift+cmd and is accepted beside it,
    // while prompt stays at its default.
    auto resolved = ResolvedHotkeys::from(HotkeyConfig{.pushToTalk = "ctrl", .command = "ctrl+shift+cmd"});
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(resolved->command, (Hotkey{{KeyId::ctrl, KeyId::shift, KeyId::cmd}}));
}

}  // namespace
}  // namespace tolva::helper::hotkeys
