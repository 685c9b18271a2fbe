/*
 * Hands out taps and aggregate devices as plain ids, with a result for each creation call that the
 * test sets beforehand. An aggregate is entered both here and in the shared fake hardware, and
 * destroying it removes it from both. Creation attempts are recorded before the preset status is
 * checked, so failed ones show up too.
 */
#include "fakes/FakeAudioProcessTap.hpp"

#include <algorithm>

namespace tolva::fakes {

namespace audio = platform::audio;
using platform::AudioObjectID;
using platform::AudioStatus;

AudioStatus FakeAudioProcessTap::createProcessTap(const TapDescription& description, AudioObjectID& tap) {
    tapsMade.push_back(description);
    if (createTapStatus != audio::noError) {
        return createTapStatus;
    }
    tap = next_++;
    taps.emplace(tap, description);
    return audio::noError;
}

AudioStatus FakeAudioProcessTap::tapFormat(AudioObjectID tap, Format& result) {
    if (!taps.contains(tap)) {
        return audio::badObject;
    }
    if (formatStatus != audio::noError) {
        return formatStatus;
    }
    result = format;
    return audio::noError;
}

AudioStatus FakeAudioProcessTap::createAggregateDevice(const AggregateDescription& description,
                                                       AudioObjectID& device) {
    aggregatesMade.push_back(description);
    if (createAggregateStatus != audio::noError) {
        return createAggregateStatus;
    }
    // Taps and aggregates draw from one counter, so their ids never coincide: a first tap gets
    // 0x500, an aggregate made next 0x501.
    device = next_++;
    aggregates.push_back(device);
    hardware_.devices.push_back({device, description.uid, description.name, true, aggregateRate});
    return audio::noError;
}

AudioStatus FakeAudioProcessTap::destroyAggregateDevice(AudioObjectID device) {
    calls.push_back("destroyAggregate");
    // An unknown id removes nothing and still reports noError; the call is logged either way.
    std::erase(aggregates, device);
    std::erase_if(hardware_.devices, [&](const auto& entry) { return entry.id == device; });
    return audio::noError;
}

AudioStatus FakeAudioProcessTap::destroyProcessTap(AudioObjectID tap) {
    calls.push_back("destroyTap");
    taps.erase(tap);
    return audio::noError;
}

}  // namespace tolva::fakes
