/*
 * Property reads are answered from the plain device and process lists that the test fills in,
 * looked up afresh on each call, so edits show at the next read. The system object serves the
 * lists and the default input, while other ids are matched against processes or devices. Listeners
 * and I/O procs are kept in maps under rising ids. Notifications go through the listener's queue,
 * whereas an I/O cycle calls the blocks directly on the caller's thread.
 */
#include "fakes/FakeAudioHardware.hpp"

#include <cstring>

namespace tolva::fakes {

namespace audio = platform::audio;
using platform::AudioStatus;

// The first match wins when ids repeat. The pointer leads into the vector, so it must not be kept
// across a change to the list.
const FakeAudioHardware::Device* FakeAudioHardware::find(platform::AudioObjectID object) const {
    for (const auto& device : devices) {
        if (device.id == object) {
            return &device;
        }
    }
    return nullptr;
}

const FakeAudioHardware::Process* FakeAudioHardware::findProcess(platform::AudioObjectID object) const {
    for (const auto& process : processes) {
        if (process.id == object) {
            return &process;
        }
    }
    return nullptr;
}

// Readers ask here for the size and then fetch with propertyData. Processes are not looked up
// here, so a process id that no device shares is a bad object.
AudioStatus FakeAudioHardware::propertyDataSize(platform::AudioObjectID object,
                                                const platform::AudioPropertyAddress& address,
                                                std::uint32_t& size) {
    if (object == audio::systemObject && address.selector == audio::devices) {
        if (!listReadable) {
            return audio::unavailable;
        }
        size = static_cast<std::uint32_t>(devices.size() * sizeof(platform::AudioObjectID));
        return audio::noError;
    }
    if (object == audio::systemObject && address.selector == audio::processObjectList) {
        if (!processListReadable) {
            return audio::unavailable;
        }
        size = static_cast<std::uint32_t>(processes.size() * sizeof(platform::AudioObjectID));
        return audio::noError;
    }
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    if (address.selector == audio::streams) {
        // A nonzero size tells the reader that the device has input streams. Another scope, or a
        // device without input, reads as size 0 with success, not as an error.
        size = address.scope == audio::scopeInput && device->hasInput ? 8 : 0;
        return audio::noError;
    }
    return audio::unknownProperty;
}

AudioStatus FakeAudioHardware::propertyData(platform::AudioObjectID object,
                                            const platform::AudioPropertyAddress& address,
                                            std::span<std::byte> room, std::uint32_t& written) {
    // Scalars need room for the whole value. If it is too small, neither the room nor the written
    // count is touched.
    auto copy = [&](const void* data, std::size_t size) {
        if (room.size() < size) {
            return audio::badPropertySize;
        }
        std::memcpy(room.data(), data, size);
        written = static_cast<std::uint32_t>(size);
        return audio::noError;
    };
    if (object == audio::systemObject && address.selector == audio::devices) {
        if (!listReadable) {
            return audio::unavailable;
        }
        std::vector<platform::AudioObjectID> ids;
        for (const auto& device : devices) {
            ids.push_back(device.id);
        }
        // Capping the size at the room means a list that grew since its size was asked is cut
        // short instead of refused. With room for two ids and three devices, the first two are
        // returned and the written count covers just those.
        return copy(ids.data(), std::min(room.size(), ids.size() * sizeof(platform::AudioObjectID)));
    }
    if (object == audio::systemObject && address.selector == audio::processObjectList) {
        if (!processListReadable) {
            return audio::unavailable;
        }
        std::vector<platform::AudioObjectID> ids;
        for (const auto& process : processes) {
            ids.push_back(process.id);
        }
        auto status = copy(ids.data(), std::min(room.size(), ids.size() * sizeof(platform::AudioObjectID)));
        // The ids are already copied, so whatever the hook changes leaves this answer as it was. A
        // process removed here is still in the reader's list, and later reads of its id no longer
        // find it.
        if (afterProcessListRead) {
            afterProcessListRead();
        }
        return status;
    }
    // Processes are tried before devices, so an id present in both lists answers as a process.
    // This branch always returns and never falls through to the device properties.
    if (const Process* process = findProcess(object)) {
        if (address.selector == audio::processPID && process->pid) {
            return copy(&*process->pid, sizeof *process->pid);
        }
        if (address.selector == audio::processIsRunningInput) {
            // The property is read as a 32-bit integer, so the bool is widened before its bytes
            // are copied.
            std::uint32_t running = process->runningInput ? 1 : 0;
            return copy(&running, sizeof running);
        }
        return audio::unknownProperty;
    }
    if (object == audio::systemObject && address.selector == audio::defaultInputDevice) {
        // A default of 0 is still a successful read; only the flag makes it fail. This test has to
        // precede the device lookup, which would otherwise reject the system object as unknown.
        return defaultReadable ? copy(&defaultInput, sizeof defaultInput) : audio::unavailable;
    }
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    if (address.selector == audio::nominalSampleRate) {
        if (device->sampleRate == 0) {
            return audio::unknownProperty;
        }
        return copy(&device->sampleRate, sizeof device->sampleRate);
    }
    if (address.selector == audio::deviceIsAlive) {
        std::uint32_t alive = device->alive ? 1 : 0;
        return copy(&alive, sizeof alive);
    }
    return audio::unknownProperty;
}

AudioStatus FakeAudioHardware::propertyString(platform::AudioObjectID object,
                                              const platform::AudioPropertyAddress& address,
                                              std::optional<std::string>& value) {
    if (const Process* process = findProcess(object)) {
        if (address.selector != audio::processBundleID || !process->bundleId) {
            return audio::unknownProperty;
        }
        value = process->bundleId;
        return audio::noError;
    }
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    // Any other selector yields an empty optional and so ends as an unknown property, just like a
    // text that cannot be read. The last arm makes the whole expression a temporary, which the
    // reference keeps alive.
    const auto& text = address.selector == audio::deviceUID ? device->uid
                       : address.selector == audio::name    ? device->name
                                                            : std::optional<std::string>{};
    if (!text) {
        return audio::unknownProperty;
    }
    value = text;
    return audio::noError;
}

platform::AudioHardware::ListenerId FakeAudioHardware::addPropertyListener(
    platform::AudioObjectID object, const platform::AudioPropertyAddress& address,
    platform::TaskRunner& queue, std::function<void()> listener) {
    if (listenersFail) {
        return 0;
    }
    // Ids start at 1, which leaves 0 free to mean refusal. Of the address only the selector is
    // kept, so notify does not distinguish scopes.
    auto id = nextListener_++;
    listeners_.emplace(id, Listener{object, address.selector, &queue, std::move(listener)});
    return id;
}

// An unknown id, including the 0 of a refused registration, is ignored. Tasks that notify has
// already posted are not withdrawn.
void FakeAudioHardware::removePropertyListener(ListenerId id) {
    listeners_.erase(id);
}

AudioStatus FakeAudioHardware::qualifiedPropertyData(platform::AudioObjectID object,
                                                     const platform::AudioPropertyAddress& address,
                                                     std::span<const std::byte> qualifier,
                                                     std::span<std::byte> room, std::uint32_t& written) {
    // Only the translation from pid to process object uses the qualifier; other requests are
    // passed on without it.
    if (object != audio::systemObject || address.selector != audio::translatePIDToProcessObject) {
        return propertyData(object, address, room, written);
    }
    std::int32_t pid = 0;
    if (qualifier.size() != sizeof pid || room.size() < sizeof(platform::AudioObjectID)) {
        return audio::badPropertySize;
    }
    std::memcpy(&pid, qualifier.data(), sizeof pid);
    // An unmatched pid is a success with object 0, so callers must check the value as well as the
    // status. If process 7 has pid 42, asking for 42 gives 7 and asking for 43 gives 0. An
    // unreadable pid matches nothing, and among duplicates the last one wins.
    platform::AudioObjectID found = 0;
    for (const auto& process : processes) {
        if (process.pid == pid) {
            found = process.id;
        }
    }
    std::memcpy(room.data(), &found, sizeof found);
    written = sizeof found;
    return audio::noError;
}

// The new proc starts out stopped, so cycle skips it until startIOProc succeeds. On failure the id
// is left unassigned.
AudioStatus FakeAudioHardware::createIOProc(platform::AudioObjectID device, IOBlock block, IOProcID& id) {
    if (createIOProcStatus != audio::noError) {
        return createIOProcStatus;
    }
    id = nextIOProc_++;
    ioProcs_.emplace(id, IOProc{device, std::move(block), false});
    return audio::noError;
}

AudioStatus FakeAudioHardware::startIOProc(platform::AudioObjectID device, IOProcID id) {
    auto found = ioProcs_.find(id);
    // A proc can be reached only through the device it was created on. This check comes before the
    // configured status, so a wrong pair is a bad object even when starts are set to fail.
    if (found == ioProcs_.end() || found->second.device != device) {
        return audio::badObject;
    }
    if (startIOProcStatus != audio::noError) {
        return startIOProcStatus;
    }
    found->second.started = true;
    return audio::noError;
}

// Stopping a proc that is not started also succeeds.
AudioStatus FakeAudioHardware::stopIOProc(platform::AudioObjectID device, IOProcID id) {
    auto found = ioProcs_.find(id);
    if (found == ioProcs_.end() || found->second.device != device) {
        return audio::badObject;
    }
    found->second.started = false;
    return audio::noError;
}

// The proc need not be stopped first; once erased, its id is never handed out again.
AudioStatus FakeAudioHardware::destroyIOProc(platform::AudioObjectID device, IOProcID id) {
    auto found = ioProcs_.find(id);
    if (found == ioProcs_.end() || found->second.device != device) {
        return audio::badObject;
    }
    ioProcs_.erase(found);
    return audio::noError;
}

std::string FakeAudioHardware::statusText(platform::AudioStatus status) {
    auto found = statusTexts.find(status);
    return found != statusTexts.end() ? found->second : std::string();
}

void FakeAudioHardware::cycle(platform::AudioObjectID device, std::span<const platform::AudioBuffer> input,
                              const platform::AudioTimeStamp& time) {
    // Blocks run in order of creation. A block must not destroy its own proc from here, since
    // erasing the entry would invalidate the loop's position in the map.
    for (const auto& [id, proc] : ioProcs_) {
        if (proc.device == device && proc.started) {
            proc.block(input, time);
        }
    }
}

void FakeAudioHardware::notify(platform::AudioObjectID object, std::uint32_t selector) {
    for (const auto& [id, listener] : listeners_) {
        if (listener.object == object && listener.selector == selector) {
            // The listener is handed to its queue and not called here, so its effects show once
            // that queue runs the task.
            listener.queue->post(listener.call);
        }
    }
}

}  // namespace tolva::fakes
