#pragma once

#include <map>
#include <vector>

#include "fakes/FakeAudioHardware.hpp"
#include "platform/AudioProcessTap.hpp"

namespace tolva::fakes {

// Taps and aggregate devices in memory. An aggregate device appears among the hardware's devices (with
// `aggregateRate` as its nominal rate) while it exists, so that its rate and I/O go through the hardware.
class FakeAudioProcessTap final : public platform::AudioProcessTap {
  public:
    explicit FakeAudioProcessTap(FakeAudioHardware& hardware) : hardware_(hardware) {}

    platform::AudioStatus createTapStatus = 0;
    platform::AudioStatus formatStatus = 0;
    Format format{44100, 2};
    platform::AudioStatus createAggregateStatus = 0;
    double aggregateRate = 48000;  // 0: unreadable

    std::vector<TapDescription> tapsMade;
    std::vector<AggregateDescription> aggregatesMade;
    std::map<platform::AudioObjectID, TapDescription> taps;  // those that exist
    std::vector<platform::AudioObjectID> aggregates;         // those that exist
    std::vector<std::string> calls;                          // "destroyAggregate", "destroyTap"

    platform::AudioStatus createProcessTap(const TapDescription& description,
                                           platform::AudioObjectID& tap) override;
    platform::AudioStatus tapFormat(platform::AudioObjectID tap, Format& result) override;
    platform::AudioStatus createAggregateDevice(const AggregateDescription& description,
                                                platform::AudioObjectID& device) override;
    platform::AudioStatus destroyAggregateDevice(platform::AudioObjectID device) override;
    platform::AudioStatus destroyProcessTap(platform::AudioObjectID tap) override;

  private:
    FakeAudioHardware& hardware_;
    platform::AudioObjectID next_ = 0x500;
};

}  // namespace tolva::fakes
