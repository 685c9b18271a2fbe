#pragma once

#include <functional>

#include "platform/AudioHardware.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::app {

// One registration for changes of one property (element 0) of one audio object; the handler runs on the
// given queue. A registration the hardware refuses leaves the listener inert: no error, no calls.
// `remove`, also on destruction, unregisters exactly this registration; removing twice, or removing an
// inert listener, does nothing.
class PropertyListener {
  public:
    PropertyListener(platform::AudioHardware& hardware, platform::AudioObjectID object,
                     std::uint32_t selector, std::uint32_t scope, platform::TaskRunner& queue,
                     std::function<void()> handler);
    ~PropertyListener();
    PropertyListener(const PropertyListener&) = delete;
    PropertyListener& operator=(const PropertyListener&) = delete;

    void remove();
    bool registered() const { return id_ != 0; }
    platform::AudioObjectID object() const { return object_; }

  private:
    platform::AudioHardware& hardware_;
    const platform::AudioObjectID object_;
    platform::AudioHardware::ListenerId id_ = 0;
};

}  // namespace tolva::app
