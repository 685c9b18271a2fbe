#pragma once

#include <atomic>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace tolva::platform::linuxdesktop {

// The accessibility (AT-SPI) bus as seen from the session bus: whether it is reachable and switched on,
// and switching it on. The session bus comes from DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus;
// nothing is launched to provide one. The answer is kept until the bus says that the status or the
// launcher changed, so that the once-a-second permission poll costs no round trip.
class AccessibilityBus {
  public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The bus launcher answers for its address and reports accessibility enabled. Never starts it.
    bool enabled();
    // Sets the enabled status, starting the bus launcher if the session can.
    void enable();

  private:
    GDBusConnection* session();
    // Whether the launcher reports accessibility enabled; none when it did not answer.
    std::optional<bool> query(GDBusConnection* bus);
    static void markStale(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                          void* self);

    GDBusConnection* session_ = nullptr;
    unsigned statusSubscription_ = 0;
    unsigned ownerSubscription_ = 0;
    std::atomic<bool> stale_ = true;
    bool enabled_ = false;
};

}  // namespace tolva::platform::linuxdesktop
