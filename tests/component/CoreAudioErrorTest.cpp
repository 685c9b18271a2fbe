/*
 * Checks how a CoreAudioError turns its status into text, alone and within a full description.
 */
#include <gtest/gtest.h>

#include "tolva-helper/CoreAudioError.hpp"

namespace tolva::app {
namespace {

TEST(CoreAudioError, StatusesPrintAsFourCharactersOnlyWhenAllArePrintable) {
    struct Case {
        std::int32_t status;
        const char* text;
    };
    // 0x6E6F7065 splits into 6E 6F 70 65, "nope". One byte outside 0x20 to 0x7E makes the whole
    // status print as a signed decimal.
    const Case cases[] = {
        {0x6E6F7065, "'nope'"},     {0x21686F67, "'!hog'"}, {-1, "-1"}, {0, "0"}, {-50, "-50"},
        {0x207E2020, "' ~  '"},      // both ends of the printable range
        {0x6E6F707F, "1852797055"},  // DEL in the last byte
        {0x1F6F7065, "527396965"},   // a control byte first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoreAudioError::fourCC(c.status), c.text) << c.status;
    }
}

// A non-empty detail follows the status after a colon; an empty one leaves no colon behind.
TEST(CoreAudioError, TheDescriptionIsWhatFailedWithTheStatus) {
    EXPECT_EQ((CoreAudioError{"AudioDeviceStart", 0x6E6F7065, {}}).description(),
              "AudioDeviceStart failed ('nope')");
    EXPECT_EQ((CoreAudioError{"writing mic.aac", -28, "No space left on device"}).description(),
              "writing mic.aac failed (-28: No space left on device)");
}

}  // namespace
}  // namespace tolva::app
