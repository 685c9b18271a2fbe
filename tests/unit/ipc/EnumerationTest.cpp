/*
 * Checks the mapping between enum values and the strings that stand for them in messages. One
 * template walks the cases of an enum, converts each to its string and back, and compares the
 * collected strings with a literal list; a second test feeds in strings that must match nothing.
 */
#include <gtest/gtest.h>

#include "helper/ipc/CaptureStopReason.hpp"
#include "helper/ipc/Enumeration.hpp"
#include "helper/ipc/HotkeyAction.hpp"
#include "helper/ipc/MeetingChannel.hpp"
#include "helper/ipc/MeetingStopReason.hpp"
#include "helper/ipc/MeetingSystemAudio.hpp"
#include "helper/ipc/PasteOutcome.hpp"
#include "helper/ipc/PermissionKind.hpp"
#include "helper/ipc/PermissionState.hpp"
#include "helper/ipc/Sound.hpp"

namespace tolva::helper::ipc {
namespace {

template <WireEnum E>
void expectRoundTrip(std::initializer_list<std::string_view> expected) {
    std::vector<std::string_view> names;
    for (E value : allCases<E>()) {
        names.push_back(toString(value));
        EXPECT_EQ(fromString<E>(toString(value)), value);
    }
    // Comparing whole vectors makes order and length count: a case that is added, renamed or moved
    // fails until the list given by the caller follows.
    EXPECT_EQ(names, std::vector<std::string_view>(expected));
}

TEST(Enumeration, EveryCaseHasItsWireStringInDeclarationOrder) {
    expectRoundTrip<PermissionState>({"granted", "denied", "notDetermined"});
    expectRoundTrip<PermissionKind>({"microphone", "accessibility", "inputMonitoring"});
    expectRoundTrip<Sound>({"start", "stop", "error"});
    expectRoundTrip<HotkeyAction>({"pttDown", "pttUp", "handsFreeStart", "handsFreeStop", "commandDown",
                                   "commandUp", "promptDown", "promptUp", "cancel"});
    expectRoundTrip<PasteOutcome>({"pasted", "typed", "clipboardOnly", "blocked", "failed"});
    expectRoundTrip<CaptureStopReason>({"requested", "deviceLost", "error"});
    expectRoundTrip<MeetingChannel>({"mic", "system"});
    expectRoundTrip<MeetingSystemAudio>({"ok", "denied", "unsupported", "failed"});
    expectRoundTrip<MeetingStopReason>({"requested", "error", "shutdown"});
}

// Matching is exact: case counts, and a trailing space is not trimmed.
TEST(Enumeration, OtherStringsHaveNoCase) {
    EXPECT_FALSE(fromString<Sound>("Start"));
    EXPECT_FALSE(fromString<Sound>(""));
    EXPECT_FALSE(fromString<PermissionState>("granted "));
}

}  // namespace
}  // namespace tolva::helper::ipc
