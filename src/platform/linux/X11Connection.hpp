#pragma once

typedef struct _XDisplay Display;

namespace tolva::platform::linuxdesktop {

// One connection to the X display named by DISPLAY. A lost connection does not end the process: the
// connection is marked dead and reports itself so; open a new one to retry.
class X11Connection {
  public:
    // Opens the display; `display()` is null when that failed.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return alive() ? display_ : nullptr; }
    // False once the server has closed the connection or an I/O error happened on it.
    bool alive() const;

  private:
    Display* display_ = nullptr;
    mutable bool dead_ = false;
};

}  // namespace tolva::platform::linuxdesktop
