#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/KeyPoster.hpp"
#include "platform/linux/X11Connector.hpp"

namespace tolva::platform::linuxdesktop {

// The characters of a key on the display's current XKB layout and group, at the base level. Answered from
// a table of the keymap's base-level keysyms per group, which the connector's thread builds when it
// connects and rebuilds when the server reports a keymap change; a group change only moves the current
// group. Lookups never talk to the server and may come from any thread. No display: no characters.
class XkbKeyLayout final : public KeyLayout, private X11Connector::Client {
  public:
    using Keysym = std::uint32_t;

    explicit XkbKeyLayout(X11Connector& connector);
    ~XkbKeyLayout() override;
    XkbKeyLayout(const XkbKeyLayout&) = delete;
    XkbKeyLayout& operator=(const XkbKeyLayout&) = delete;

    std::optional<std::u16string> characters(std::uint16_t keycode) override;
    // The keysym of X keycode `xKeycode` in the first group at the base level; 0 (NoSymbol) when none.
    Keysym baseKeysym(unsigned xKeycode);

  private:
    static constexpr int groupCount = 4;
    using Table = std::array<std::array<Keysym, 256>, groupCount>;

    void connected(X11Connection& connection) override;
    void event(X11Connection& connection, XEvent& event) override;
    void disconnected() override;
    void rebuild(X11Connection& connection);

    X11Connector& connector_;
    int xkbEventBase_ = -1;  // on the connector's thread only

    std::mutex mutex_;  // guards the table and the group
    Table table_{};
    int group_ = 0;
};

}  // namespace tolva::platform::linuxdesktop
