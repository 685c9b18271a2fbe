/*
 * Fetches a list of unknown length in two steps: the size is asked for first, a zero-filled buffer
 * of that size is made, and the contents are read into it.
 */
#include "tolva-helper/AudioObjectList.hpp"

#include <algorithm>
#include <span>

namespace tolva::app {

std::vector<platform::AudioObjectID> readAudioObjectList(platform::AudioHardware& hardware,
                                                         std::uint32_t selector) {
    namespace audio = platform::audio;
    const platform::AudioPropertyAddress address{selector, audio::scopeGlobal, 0};
    std::uint32_t size = 0;
    if (hardware.propertyDataSize(audio::systemObject, address, size) != audio::noError || size == 0) {
        return {};
    }
    std::vector<platform::AudioObjectID> list(size / sizeof(platform::AudioObjectID), 0);
    std::uint32_t written = 0;
    if (hardware.propertyData(audio::systemObject, address, std::as_writable_bytes(std::span(list)),
                              written) != audio::noError) {
        return {};
    }
    // Sized for 5 numbers but with only 3 written, the list loses its 2 trailing zeros; the min
    // keeps it from growing.
    list.resize(std::min<std::size_t>(list.size(), written / sizeof(platform::AudioObjectID)));
    return list;
}

}  // namespace tolva::app
