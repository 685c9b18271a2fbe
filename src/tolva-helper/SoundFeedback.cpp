/*
 * Looks a feedback sound up by name on each request and plays it if the lookup found one.
 */
#include "tolva-helper/SoundFeedback.hpp"

#include <string_view>

namespace tolva::app {

namespace {

std::string_view systemSoundName(helper::ipc::Sound sound) {
    switch (sound) {
        case helper::ipc::Sound::start:
            return "Tink";
        case helper::ipc::Sound::stop:
            return "Pop";
        case helper::ipc::Sound::error:
            return "Basso";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Basso";
}

}  // namespace

void SoundFeedback::play(helper::ipc::Sound sound) {
    playing_ = player_.soundNamed(systemSoundName(sound));
    if (playing_) {
        playing_->play();
    }
}

}  // namespace tolva::app
