#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/Clock.hpp"

namespace tolva::fakes {

// Audio devices described by the test, answering the properties the components read.
class FakeAudioHardware final : public platform::AudioHardware {
  public:
    struct Device {
        platform::AudioObjectID id = 0;
        std::optional<std::string> uid;   // none: the UID cannot be read
        std::optional<std::string> name;  // none: the name cannot be read
        bool hasInput = true;
        double sampleRate = 48000;  // 0: the rate cannot be read
        bool alive = true;          // what the alive property reads
    };
    // A process object.
    struct Process {
        platform::AudioObjectID id = 0;
        std::optional<std::int32_t> pid;      // none: unreadable
        std::optional<std::string> bundleId;  // none: unreadable
        bool runningInput = false;
    };
    // A registered I/O proc.
    struct IOProc {
        platform::AudioObjectID device = 0;
        IOBlock block;
        bool started = false;
    };

    std::vector<Device> devices;
    platform::AudioObjectID defaultInput = 0;  // 0: no default
    bool listReadable = true;
    bool defaultReadable = true;
    std::vector<Process> processes;
    bool processListReadable = true;
    // Runs after each read of the process list, before the reader can read the processes: the processes
    // may change in between.
    std::function<void()> afterProcessListRead;
    bool listenersFail = false;                    // addPropertyListener refuses (returns 0)
    platform::AudioStatus createIOProcStatus = 0;  // what createIOProc and startIOProc answer
    platform::AudioStatus startIOProcStatus = 0;
    std::uint64_t hostTime = 0;              // currentHostTime, unless `clock` is set
    const platform::Clock* clock = nullptr;  // when set, host time is its monotonic time
    std::map<platform::AudioStatus, std::string> statusTexts;

    platform::AudioStatus propertyDataSize(platform::AudioObjectID object,
                                           const platform::AudioPropertyAddress& address,
                                           std::uint32_t& size) override;
    platform::AudioStatus propertyData(platform::AudioObjectID object,
                                       const platform::AudioPropertyAddress& address,
                                       std::span<std::byte> room, std::uint32_t& written) override;
    platform::AudioStatus propertyString(platform::AudioObjectID object,
                                         const platform::AudioPropertyAddress& address,
                                         std::optional<std::string>& value) override;
    platform::AudioStatus qualifiedPropertyData(platform::AudioObjectID object,
                                                const platform::AudioPropertyAddress& address,
                                                std::span<const std::byte> qualifier,
                                                std::span<std::byte> room, std::uint32_t& written) override;
    ListenerId addPropertyListener(platform::AudioObjectID object,
                                   const platform::AudioPropertyAddress& address, platform::TaskRunner& queue,
                                   std::function<void()> listener) override;
    void removePropertyListener(ListenerId id) override;
    platform::AudioStatus createIOProc(platform::AudioObjectID device, IOBlock block, IOProcID& id) override;
    platform::AudioStatus startIOProc(platform::AudioObjectID device, IOProcID id) override;
    platform::AudioStatus stopIOProc(platform::AudioObjectID device, IOProcID id) override;
    platform::AudioStatus destroyIOProc(platform::AudioObjectID device, IOProcID id) override;
    std::uint64_t currentHostTime() override {
        return clock != nullptr ? static_cast<std::uint64_t>(clock->monotonic().count()) : hostTime;
    }
    std::string statusText(platform::AudioStatus status) override;

    // Posts every listener of (object, selector) to its queue.
    void notify(platform::AudioObjectID object, std::uint32_t selector);
    std::size_t listenerCount() const { return listeners_.size(); }

    // Runs one I/O cycle of every started I/O proc of `device`.
    void cycle(platform::AudioObjectID device, std::span<const platform::AudioBuffer> input,
               const platform::AudioTimeStamp& time);
    const std::map<IOProcID, IOProc>& ioProcs() const { return ioProcs_; }

  private:
    const Device* find(platform::AudioObjectID object) const;
    const Process* findProcess(platform::AudioObjectID object) const;

    struct Listener {
        platform::AudioObjectID object;
        std::uint32_t selector;
        platform::TaskRunner* queue;
        std::function<void()> call;
    };
    std::map<ListenerId, Listener> listeners_;
    ListenerId nextListener_ = 1;
    std::map<IOProcID, IOProc> ioProcs_;
    IOProcID nextIOProc_ = 1;
};

}  // namespace tolva::fakes
