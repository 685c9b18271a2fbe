/*
 * Checks how AudioDevices turns the hardware's device list into reported input devices and how it
 * resolves a UID to a device id. The fixture loads a fake with five devices to which different
 * rules apply, and the tests compare the answers. The fake is filled and changed after
 * AudioDevices is built on it, so the answers have to follow the hardware's current state and not
 * a list taken at construction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAudioHardware.hpp"
#include "tolva-helper/AudioDevices.hpp"

namespace tolva::app {
namespace {

using helper::ipc::InputDevice;
using testing::ElementsAre;
using testing::IsEmpty;

class AudioDevicesTest : public testing::Test {
  protected:
    AudioDevicesTest() {
        hardware.devices = {{5, "speakers", "Speakers", false},
                            {7, "usb-mic", "USB Mic", true},
                            {9, "no-name", std::nullopt, true},
                            {11, std::nullopt, "No UID", true},
                            {13, "builtin", "Built-in Microphone", true}};
        hardware.defaultInput = 13;
    }

    fakes::FakeAudioHardware hardware;
    AudioDevices devices{hardware};
};

TEST_F(AudioDevicesTest, ListsTheDevicesThatRecordInSystemOrder) {
    EXPECT_THAT(devices.all(), ElementsAre(InputDevice{"usb-mic", "USB Mic", false},
                                           InputDevice{"no-name", "no-name", false},
                                           InputDevice{"builtin", "Built-in Microphone", true}))
        << "no speakers, a missing name is the UID, a device without UID is left out";
}

TEST_F(AudioDevicesTest, WithoutADefaultNoDeviceIsTheDefault) {
    // The unary plus turns each captureless lambda into a plain function pointer, which gives the
    // braced list one element type. In the third arrangement the default is device 5, which exists
    // but has no input, so no listed device may be marked.
    for (auto arrange : {+[](fakes::FakeAudioHardware& h) { h.defaultInput = 0; },
                         +[](fakes::FakeAudioHardware& h) { h.defaultReadable = false; },
                         +[](fakes::FakeAudioHardware& h) { h.defaultInput = 5; }}) {
        fakes::FakeAudioHardware arranged = hardware;
        arrange(arranged);
        AudioDevices other(arranged);
        for (const auto& device : other.all()) {
            EXPECT_FALSE(device.isDefault) << device.id;
        }
    }
}

TEST_F(AudioDevicesTest, ResolvesExactUIDsOfDevicesWithInput) {
    EXPECT_EQ(devices.deviceID("usb-mic"), 7u);
    EXPECT_EQ(devices.deviceID("builtin"), 13u);
    EXPECT_EQ(devices.deviceID("speakers"), std::nullopt) << "output only";
    EXPECT_EQ(devices.deviceID("USB-MIC"), std::nullopt) << "exact comparison";
    EXPECT_EQ(devices.deviceID(""), std::nullopt);
    EXPECT_EQ(devices.string(7, platform::audio::name), "USB Mic");
    // The raw name stays absent here, although all() reports this same device with its UID as the
    // name.
    EXPECT_EQ(devices.string(9, platform::audio::name), std::nullopt);
}

TEST_F(AudioDevicesTest, AnUnreadableListGivesNothing) {
    hardware.listReadable = false;
    EXPECT_THAT(devices.deviceIDs(), IsEmpty());
    EXPECT_THAT(devices.all(), IsEmpty());
    EXPECT_EQ(devices.deviceID("usb-mic"), std::nullopt);
}

}  // namespace
}  // namespace tolva::app
