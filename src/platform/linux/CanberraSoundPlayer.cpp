#include "platform/linux/CanberraSoundPlayer.hpp"

#include <canberra.h>
#include <glib.h>

#include <string>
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
            std::string path = dir + "/sounds/freedesktop/stereo/" + std::string(eventId) + extension;
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
                return true;
            }
        }
    }
    return false;
}

class CanberraSound final : public SystemSound {
  public:
    CanberraSound(ca_context* context, std::string eventId)
        : context_(context), eventId_(std::move(eventId)) {}
    void play() override {
        if (context_ != nullptr) {
            ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId_.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL,
                            "volatile", nullptr);
        }
    }

  private:
    ca_context* context_;
    std::string eventId_;
};

}  // namespace

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_ != nullptr) {
        ca_context_destroy(context_);
    }
}

ca_context* CanberraSoundPlayer::context() {
    if (!opened_) {
        opened_ = true;
        if (ca_context_create(&context_) == CA_SUCCESS) {
            ca_context_set_driver(context_, "pulse");
            ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "tolva-helper", nullptr);
            if (ca_context_open(context_) != CA_SUCCESS) {
                ca_context_destroy(context_);
                context_ = nullptr;
            }
        } else {
            context_ = nullptr;
        }
    }
    return context_;
}

std::unique_ptr<SystemSound> CanberraSoundPlayer::soundNamed(std::string_view name) {
    auto eventId = eventSoundFor(name);
    if (eventId.empty() || !themeHas(eventId)) {
        return nullptr;
    }
    return std::make_unique<CanberraSound>(context(), std::string(eventId));
}

}  // namespace tolva::platform::linuxdesktop
