#pragma once

#include <memory>

#include "platform/SoundPlayer.hpp"

typedef struct ca_context ca_context;

namespace tolva::platform::linuxdesktop {

// The three feedback sounds as freedesktop event sounds played through the sound server: "Tink" is a
// short new-message chime, "Pop" the completion sound, "Basso" the error sound. A theme without the
// sound, or no sound server, leaves the helper silent.
class CanberraSoundPlayer final : public SoundPlayer {
  public:
    CanberraSoundPlayer() = default;
    ~CanberraSoundPlayer() override;

    std::unique_ptr<SystemSound> soundNamed(std::string_view name) override;

  private:
    ca_context* context();

    ca_context* context_ = nullptr;
    bool opened_ = false;
};

}  // namespace tolva::platform::linuxdesktop
