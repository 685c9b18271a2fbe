#pragma once

#include <memory>

#include "helper/ipc/Sound.hpp"
#include "platform/SoundPlayer.hpp"

namespace tolva::app {

// The three feedback sounds: `start` is "Tink", `stop` is "Pop", `error` is "Basso". A sound the system
// lacks is silent. The last sound asked for is held until the next one replaces it, so that it is not
// released while it plays. Main thread only.
class SoundFeedback {
  public:
    explicit SoundFeedback(platform::SoundPlayer& player) : player_(player) {}

    void play(helper::ipc::Sound sound);

  private:
    platform::SoundPlayer& player_;
    std::unique_ptr<platform::SystemSound> playing_;
};

}  // namespace tolva::app
