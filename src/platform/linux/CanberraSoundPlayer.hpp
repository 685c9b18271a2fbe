#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SerialQueue.hpp"
#include "platform/SoundPlayer.hpp"

typedef struct ca_context ca_context;

namespace tolva::platform::linuxdesktop {

// The three feedback sounds as freedesktop event sounds played through the sound server: "Tink" is a
// short new-message chime, "Pop" the completion sound, "Basso" the error sound. A theme without the
// sound, or no sound server, leaves the helper silent.
//
// `soundNamed` looks a name up in the theme once and answers later calls from memory. `play` returns at
// once: the libcanberra context is opened (which connects to the sound server) and sounds are played on
// the player's own queue "tolva.helper.sounds", so a slow or stalled sound server holds up only that
// queue. Sounds asked for while an earlier one is still being started are not queued up: only the newest
// waits, since it would replace the older ones anyway. A sound must not outlive its player; destroying the
// player waits for the sound being started.
class CanberraSoundPlayer final : public SoundPlayer {
  public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;

    std::unique_ptr<SystemSound> soundNamed(std::string_view name) override;

  private:
    class Sound;
    struct ContextDeleter {
        void operator()(ca_context* context) const;
    };

    // Any thread: makes `eventId` the one sound waiting to be played.
    void request(const std::string& eventId);
    // On the queue.
    void playWaiting();
    ca_context* context();

    std::mutex mutex_;
    std::map<std::string, bool, std::less<>> inTheme_;  // event id -> whether the theme has it
    std::optional<std::string> waiting_;                // the newest sound not yet handed to libcanberra
    // Only touched on the queue.
    std::unique_ptr<ca_context, ContextDeleter> context_;
    bool opened_ = false;
    SerialQueue queue_{"tolva.helper.sounds"};  // last: its thread stops before the context goes
};

}  // namespace tolva::platform::linuxdesktop
