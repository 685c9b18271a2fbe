#include "platform/linux/X11Connection.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <set>

namespace tolva::platform::linuxdesktop {

namespace {

std::mutex deadMutex;
std::set<Display*> deadDisplays;  // connections whose I/O failed, until they are closed

int quietIOError(Display*) {
    return 0;
}

void markDead(Display* display, void*) {
    std::lock_guard lock(deadMutex);
    deadDisplays.insert(display);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        // Xlib's default is to print and exit(1) when a connection breaks; the helper keeps running.
        XSetIOErrorHandler(&quietIOError);
    });
}

}  // namespace

X11Connection::X11Connection() {
    installHandlers();
    display_ = XOpenDisplay(nullptr);
    if (display_ != nullptr) {
        XSetIOErrorExitHandler(display_, &markDead, nullptr);
    }
}

X11Connection::~X11Connection() {
    if (display_ == nullptr) {
        return;
    }
    bool wasDead;
    {
        std::lock_guard lock(deadMutex);
        wasDead = deadDisplays.erase(display_) > 0;
    }
    if (!wasDead && alive()) {
        XCloseDisplay(display_);
    }
    // NOTE: a connection that died is left unclosed: closing it would talk to the server again. The
    // server going away is rare enough that the few bytes do not matter.
}

bool X11Connection::alive() const {
    if (display_ == nullptr || dead_) {
        return false;
    }
    {
        std::lock_guard lock(deadMutex);
        if (deadDisplays.count(display_) > 0) {
            dead_ = true;
            return false;
        }
    }
    // Peeking never consumes what Xlib has yet to read; end of file means the server closed the connection.
    pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&descriptor, 1, 0) > 0) {
        char byte;
        if ((descriptor.revents & (POLLHUP | POLLERR)) != 0 ||
            recv(descriptor.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            dead_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace tolva::platform::linuxdesktop
