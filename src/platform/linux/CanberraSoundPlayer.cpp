/*
 * Resolves sound names on the caller's thread and plays them on the player's queue. `soundNamed`
 * hands out a Sound that holds just an event id and its player; `play` leaves the id in
 * `waiting_`, and the posted `playWaiting` takes it out again. `mutex_` guards the theme cache and
 * `waiting_`, while the context is used by queue tasks alone and needs no lock.
 */
#include "platform/linux/CanberraSoundPlayer.hpp"

#include <canberra.h>
#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace tolva::platform::linuxdesktop {

namespace {

std::string_view eventSoundFor(std::string_view name) {
    if (name == "Tink") {
        return "message-new-instant";
    }
    if (name == "Pop") {
        return "complete";
    }
    if (name == "Basso") {
        return "dialog-error";
    }
    return {};
}

// Whether the freedesktop theme (or a theme that overrides it) has the sound, in any XDG data directory.
bool themeHas(std::string_view eventId) {
    std::vector<std::string> directories;
    directories.emplace_back(g_get_user_data_dir());
    for (const char* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
        directories.emplace_back(*dir);
    }
    for (const auto& dir : directories) {
        for (const char* extension : {".oga", ".ogg", ".wav"}) {
            // For "complete", each directory is tried with complete.oga, then .ogg, then .wav; the
            // first file that exists settles it.
            std::string path = dir + "/sounds/freedesktop/stereo/" + std::string(eventId) + extension;
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class CanberraSoundPlayer::Sound final : public SystemSound {
  public:
    Sound(CanberraSoundPlayer& player, std::string eventId) : player_(player), eventId_(std::move(eventId)) {}
    void play() override { player_.request(eventId_); }

  private:
    CanberraSoundPlayer& player_;  // outlives its sounds
    std::string eventId_;
};

void CanberraSoundPlayer::ContextDeleter::operator()(ca_context* context) const {
    ca_context_destroy(context);
}

CanberraSoundPlayer::CanberraSoundPlayer() = default;

CanberraSoundPlayer::~CanberraSoundPlayer() = default;

std::unique_ptr<SystemSound> CanberraSoundPlayer::soundNamed(std::string_view name) {
    auto eventId = eventSoundFor(name);
    if (eventId.empty()) {
        return nullptr;
    }
    bool found;
    {
        std::lock_guard lock(mutex_);
        auto known = inTheme_.find(eventId);
        // A miss is remembered as well as a hit, so the directories are searched at most once for
        // an event id. The lock is held during the search, which keeps two threads from searching
        // for the same id.
        found = known != inTheme_.end() ? known->second
                                        : inTheme_.emplace(eventId, themeHas(eventId)).first->second;
    }
    if (!found) {
        return nullptr;
    }
    return std::make_unique<Sound>(*this, std::string(eventId));
}

void CanberraSoundPlayer::request(const std::string& eventId) {
    bool posted;
    {
        std::lock_guard lock(mutex_);
        // A filled `waiting_` means a task that has yet to take it is posted or about to be. Two
        // requests before that task runs therefore give one task, which plays the second sound.
        posted = waiting_.has_value();
        waiting_ = eventId;
    }
    if (!posted) {
        // The player outlives its queue, which is a member.
        queue_.post([this] { playWaiting(); });
    }
}

void CanberraSoundPlayer::playWaiting() {
    std::optional<std::string> eventId;
    {
        std::lock_guard lock(mutex_);
        // Emptied before the sound is started, so a request that arrives during a slow start posts
        // a task of its own.
        eventId = std::exchange(waiting_, std::nullopt);
    }
    auto* playing = eventId ? context() : nullptr;
    if (playing != nullptr) {
        ca_context_play(playing, 0, CA_PROP_EVENT_ID, eventId->c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                        "volatile", nullptr);
    }
}

ca_context* CanberraSoundPlayer::context() {
    if (!opened_) {
        // Set before the attempt, so a failure is final: later sounds get a null context at once
        // instead of trying to connect again.
        opened_ = true;
        ca_context* created = nullptr;
        if (ca_context_create(&created) == CA_SUCCESS) {
            context_.reset(created);
            // libcanberra accepts a driver only while the context is not yet open.
            ca_context_set_driver(created, "pulse");
            ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "tolva-helper", nullptr);
            if (ca_context_open(created) != CA_SUCCESS) {
                context_.reset();
            }
        }
    }
    return context_.get();
}

}  // namespace tolva::platform::linuxdesktop
