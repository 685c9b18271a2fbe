#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _XDisplay Display;

namespace tolva::platform::linuxdesktop {

// One connection to an X display, with XInput 2.2 and XTest set up on it. Opening talks to the server and
// waits for as long as the server does not answer (a stopped server: forever), so connections are opened
// only off the main thread (see `X11Connector`). Nothing else here waits on the server: a connection can be
// handed to another thread, used there and closed there. A lost connection does not end the process: it
// reports itself dead. X errors on the connection are counted instead of ending the process.
class X11Connection {
  public:
    // Opens `name` (DISPLAY when empty). Null when there is no such display or it lacks XInput 2.2 or XTest.
    static std::unique_ptr<X11Connection> open(const std::string& name);
    // Closes the connection without waiting on the server, also when the server is stopped or gone.
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Null once the connection is dead.
    Display* display() const { return alive() ? display_ : nullptr; }
    int fd() const;
    // False once the server has closed the connection or an I/O error happened on it.
    bool alive() const;
    int xinputOpcode() const { return xinputOpcode_; }
    // How many X errors the server has reported on this connection so far (read as Xlib reads them).
    std::uint64_t errors() const { return errors_.load(); }

  private:
    struct Hooks;  // Xlib's callbacks, which reach the connection through its display
    explicit X11Connection(Display* display);
    bool setUp();

    Display* display_;
    int xinputOpcode_ = 0;
    mutable std::atomic<bool> dead_{false};
    std::atomic<std::uint64_t> errors_{0};
};

}  // namespace tolva::platform::linuxdesktop
