#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioProcessTap.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseTapCapture.hpp"
#include "platform/linux/PulseVirtualDevices.hpp"

namespace tolva::platform::linuxdesktop {

// System taps over the sound server. A tap is what the default sink (at the tap's creation) plays,
// without the playback streams of the excluded processes, in stereo at the sink's rate; its aggregate
// device is an object of the hardware model whose device I/O is a PulseTapCapture. Registers itself as
// the hardware's virtual devices, so it must outlive every I/O proc made on its devices.
//
// Statuses are the server's error codes: PA_ERR_CONNECTIONREFUSED without a server, PA_ERR_NOENTITY
// without a default sink or for an unknown tap; a refusal to record, when the capture starts, is
// audio::permissionsError. Any thread but the client library's.
class PulseProcessTaps final : public AudioProcessTap, public PulseVirtualDevices {
  public:
    PulseProcessTaps(PulseContext& pulse, PulseAudioHardware& hardware);
    ~PulseProcessTaps() override;
    PulseProcessTaps(const PulseProcessTaps&) = delete;
    PulseProcessTaps& operator=(const PulseProcessTaps&) = delete;

    AudioStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) override;
    AudioStatus tapFormat(AudioObjectID tap, Format& format) override;
    AudioStatus createAggregateDevice(const AggregateDescription& description,
                                      AudioObjectID& device) override;
    AudioStatus destroyAggregateDevice(AudioObjectID device) override;
    AudioStatus destroyProcessTap(AudioObjectID tap) override;

    std::optional<double> nominalRate(AudioObjectID device) override;
    std::unique_ptr<PulseCapture> capture(AudioObjectID device, AudioHardware::IOBlock block) override;

    // How each running capture of an aggregate device records now, for tests.
    std::vector<PulseTapCapture::Shape> shapes();

  private:
    struct Tap {
        std::string uuid;
        PulseTapCapture::Target target;
    };
    struct Aggregate {
        AudioObjectID tap = 0;
        PulseTapCapture* capture = nullptr;  // the latest capture on it, cleared when it goes
    };
    class TrackedCapture;

    PulseContext& pulse_;
    PulseAudioHardware& hardware_;
    std::mutex mutex_;  // guards the maps; never held while a capture starts or stops
    std::map<AudioObjectID, Tap> taps_;
    std::map<AudioObjectID, Aggregate> aggregates_;
};

}  // namespace tolva::platform::linuxdesktop
