#include "platform/linux/X11Connection.hpp"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <xcb/xcb.h>
// Xlibint.h's function-like min and max would break the standard headers.
#undef min
#undef max

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tolva::platform::linuxdesktop {

struct X11Connection::Hooks {
    // Process-wide settings, the same for every connection.
    static void setUpXlib() {
        static std::once_flag once;
        std::call_once(once, [] {
            XInitThreads();
            XSetIOErrorHandler(&quietIOError);
            // NOTE: a safety net behind the per-connection hook below: Xlib's default prints and exits on
            // any protocol error (a BadWindow for a window that closed before a request reached it).
            XSetErrorHandler(&quietError);
        });
    }

    // Xlib's default prints and exits when a connection breaks; the helper keeps running.
    static int quietIOError(Display*) { return 0; }
    static int quietError(Display*, XErrorEvent*) { return 0; }

    static void ioErrorExit(Display*, void* self) { static_cast<X11Connection*>(self)->dead_ = true; }

    // Called for every error on the display it was set on (before the process-wide handler, which by
    // default exits): the display's extension data leads back to the connection.
    static int error(Display* display, xError*, XExtCodes* codes, int* result) {
        XEDataObject object;
        object.display = display;
        if (XExtData* data = XFindOnExtensionList(XEHeadOfExtensionList(object), codes->extension)) {
            ++reinterpret_cast<X11Connection*>(data->private_data)->errors_;
        }
        *result = 0;
        return True;
    }

    // The connection owns itself: Xlib must not free it with the display.
    static int keepPrivate(XExtData*) { return 0; }
};

namespace {

// Whether a server answers a round trip on a connection of its own. XOpenDisplay makes round trips
// before it returns, and an I/O error in one of them goes to Xlib's default handling, which exits the
// process: a display can only be told to go on after it has been opened. So a server that is going away
// (its connections closing, its socket not yet) is found out here, where a broken connection is only an
// error value.
bool answers(const std::string& name) {
    xcb_connection_t* probe = xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr);
    bool answered = false;
    if (xcb_connection_has_error(probe) == 0) {
        xcb_generic_error_t* error = nullptr;
        if (auto* reply = xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), &error)) {
            answered = true;
            std::free(reply);
        }
        std::free(error);
    }
    xcb_disconnect(probe);
    return answered;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& name) {
    Hooks::setUpXlib();
    if (!answers(name)) {
        return nullptr;
    }
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) {
        return nullptr;
    }
    std::unique_ptr<X11Connection> connection(new X11Connection(display));
    if (!connection->setUp()) {
        return nullptr;
    }
    return connection;
}

X11Connection::X11Connection(Display* display) : display_(display) {
    XSetIOErrorExitHandler(display_, &Hooks::ioErrorExit, this);
    XExtCodes* codes = XAddExtension(display_);
    auto* data = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));  // Xlib frees it with the display
    if (codes == nullptr || data == nullptr) {
        std::free(data);
        return;
    }
    data->number = codes->extension;
    data->private_data = reinterpret_cast<XPointer>(this);
    data->free_private = &Hooks::keepPrivate;
    XEDataObject object;
    object.display = display_;
    XAddToExtensionList(XEHeadOfExtensionList(object), data);
    XESetError(display_, codes->extension, &Hooks::error);
}

bool X11Connection::setUp() {
    // The extensions' first use makes round trips: done here, so that later calls on another thread only
    // queue requests.
    int event, error, major = 2, minor = 2, xtestMajor, xtestMinor;
    return XQueryExtension(display_, "XInputExtension", &xinputOpcode_, &event, &error) &&
           XIQueryVersion(display_, &major, &minor) == Success &&
           XTestQueryExtension(display_, &event, &error, &xtestMajor, &xtestMinor) && alive();
}

X11Connection::~X11Connection() {
    // XCloseDisplay syncs with the server first. With the socket shut down that fails at once (Xlib's I/O
    // error, which only marks this connection dead) instead of waiting for a server that may be stopped.
    // Writing to the shut socket raises SIGPIPE: keep it from this thread and drop it.
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    ::shutdown(ConnectionNumber(display_), SHUT_RDWR);
    XCloseDisplay(display_);
    const timespec zero{};
    while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int X11Connection::fd() const {
    return ConnectionNumber(display_);
}

bool X11Connection::alive() const {
    if (dead_) {
        return false;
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
