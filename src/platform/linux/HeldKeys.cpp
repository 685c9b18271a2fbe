/*
 * Keeps a mutex-guarded set of device and keycode pairs: a repeated press adds nothing, releasing
 * an absent pair does nothing, and held() returns a sorted copy taken under the lock.
 */
#include "platform/linux/HeldKeys.hpp"

namespace tolva::platform::linuxdesktop {

void HeldKeys::pressed(int device, unsigned xKeycode) {
    std::lock_guard lock(mutex_);
    keys_.insert({device, xKeycode});
}

void HeldKeys::released(int device, unsigned xKeycode) {
    std::lock_guard lock(mutex_);
    keys_.erase({device, xKeycode});
}

void HeldKeys::clear() {
    std::lock_guard lock(mutex_);
    keys_.clear();
}

std::vector<HeldKeys::Key> HeldKeys::held() const {
    std::lock_guard lock(mutex_);
    return {keys_.begin(), keys_.end()};
}

}  // namespace tolva::platform::linuxdesktop
