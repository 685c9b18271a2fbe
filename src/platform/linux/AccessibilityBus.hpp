#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace tolva::platform::linux {

// The accessibility (AT-SPI) bus as seen from the session bus: whether it is reachable and switched on,
// and switching it on. The session bus comes from DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus;
// nothing is launched to provide one.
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

    GDBusConnection* session_ = nullptr;
};

}  // namespace tolva::platform::linux
