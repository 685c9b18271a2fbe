#pragma once

#include <compare>
#include <mutex>
#include <set>
#include <vector>

namespace tolva::platform::linuxdesktop {

// Which X keys are down on which slave device, as the keyboard tap sees them; read by the key poster, which
// releases modifiers the user still holds before its chord. The X server keeps a key state per slave, so
// the record does too: a release from one device leaves the same key held on another. Only what a tap saw
// since it started is known: keys pressed before are not here, and a tap that ends clears the record. Any
// thread.
class HeldKeys {
  public:
    struct Key {
        int device;  // the XInput device id of the slave the key is down on
        unsigned xKeycode;
        auto operator<=>(const Key&) const = default;
    };

    void pressed(int device, unsigned xKeycode);
    void released(int device, unsigned xKeycode);
    void clear();
    // In order of device, then key.
    std::vector<Key> held() const;

  private:
    mutable std::mutex mutex_;
    std::set<Key> keys_;
};

}  // namespace tolva::platform::linuxdesktop
