#pragma once

#include <memory>
#include <string_view>

namespace tolva::platform {

// A short system sound, found by name.
class SystemSound {
  public:
    virtual ~SystemSound() = default;
    // Starts playing and returns at once.
    virtual void play() = 0;
};

class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // The system sound "Tink", "Pop" or "Basso", or null when the system has none by that name.
    virtual std::unique_ptr<SystemSound> soundNamed(std::string_view name) = 0;
};

}  // namespace tolva::platform
