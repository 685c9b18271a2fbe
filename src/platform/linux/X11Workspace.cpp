/*
 * Tracks the application in front and the window class of each process from X events, and lists
 * running applications from /proc. connected selects the events and takes a first snapshot, event
 * refreshes the part that changed, and disconnected clears the state. These callbacks query X
 * without holding mutex_ and take it to publish front_, classes_ and hasAnswer_, which the
 * look-ups read under the same lock. The list of running applications has its own lock and a
 * short-lived cache.
 */
#include "platform/linux/X11Workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace tolva::platform::linuxdesktop {

// Atoms belong to one server, so they are interned anew in connected and dropped in disconnected.
// A null atoms_ makes event ignore whatever arrives without a connection.
struct X11Workspace::Atoms {
    explicit Atoms(Display* display)
        : activeWindow(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
          clientList(XInternAtom(display, "_NET_CLIENT_LIST", False)),
          wmPid(XInternAtom(display, "_NET_WM_PID", False)) {}

    const Atom activeWindow;
    const Atom clientList;
    const Atom wmPid;
};

namespace {

// Counted in 32-bit items, as XGetWindowProperty expects; windows beyond the first 4096 are left
// out of the class map.
constexpr long clientListLimit = 4096;

// The 32-bit items of property `property` of `window`, or none when the window lacks it (or is gone).
std::optional<std::vector<unsigned long>> longsProperty(Display* display, Window window, Atom property,
                                                        Atom type, long limit) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, limit, False, type, &actualType, &format, &count,
                           &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<unsigned long>> items;
    // A missing property reports type None, and one of another type reports its own type, so both
    // give no result. A present but empty property gives an empty vector instead, a difference
    // that frontOf relies on.
    if (actualType == type && format == 32) {
        // Xlib hands 32-bit items out as longs.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.emplace(longs, longs + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return items;
}

std::optional<ProcessApplications::WindowClass> windowClass(Display* display, Window window) {
    // Xlib allocates both strings, and either may be null, so they are copied with a fallback to
    // empty and then freed one by one.
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    ProcessApplications::WindowClass result{hint.res_name != nullptr ? hint.res_name : "",
                                            hint.res_class != nullptr ? hint.res_class : ""};
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

// Whether `window` was made on this machine (or does not say where): only then is its _NET_WM_PID a
// process of ours.
bool madeHere(Display* display, Window window) {
    XTextProperty machine{};
    if (XGetWMClientMachine(display, window, &machine) == 0 || machine.value == nullptr) {
        return true;
    }
    // One byte is held back so that the name stays terminated even when it is cut. If the host
    // name cannot be read, the window counts as local.
    char host[256] = {};
    const bool here = ::gethostname(host, sizeof host - 1) != 0 ||
                      std::string_view(reinterpret_cast<const char*>(machine.value), machine.nitems) == host;
    XFree(machine.value);
    return here;
}

// The pid of the client that created `window`, as the server knows it (local clients only).
std::int32_t clientPid(Display* display, Window window) {
    // The spec asks for the pid alone. The result stays 0 when the query fails or the server knows
    // no pid, and callers treat 0 as unknown.
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::int32_t pid = 0;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count; ++i) {
            if (const auto found = XResGetClientPid(&ids[i]); found > 0) {
                pid = found;
            }
        }
        XResClientIdsDestroy(count, ids);
    }
    return pid;
}

}  // namespace

X11Workspace::X11Workspace(X11Connector& connector, std::vector<std::string> applicationDirectories,
                           std::string messagesLocale)
    : connector_(connector), applications_(std::move(applicationDirectories), std::move(messagesLocale)) {
    // Registered in the body, when every member is built, so the connector does not get hold of a
    // half-made object. The destructor removes it before the members go.
    connector_.add(*this);
}

X11Workspace::~X11Workspace() {
    connector_.remove(*this);
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    return front_;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) {
    std::optional<ProcessApplications::WindowClass> windowClass;
    {
        // The class is copied out and the lock released before the application look-up, so a slow
        // look-up does not hold up the X callbacks or other readers.
        std::lock_guard lock(mutex_);
        if (auto found = classes_.find(pid); found != classes_.end()) {
            windowClass = found->second;
        }
    }
    return applications_.application(pid, windowClass);
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    // Held during the whole scan, so concurrent callers wait for one result instead of each
    // walking /proc. runningApplication takes mutex_ inside it; code that needs both must keep
    // that order.
    std::lock_guard lock(runningMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (runningReadAt_ && now - *runningReadAt_ < runningListLifetime) {
        return running_;
    }
    std::vector<std::int32_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Process directories have purely numeric names, unlike entries such as "self". Nine
        // digits reach at most 999999999, which fits std::int32_t, so neither stol nor the cast
        // can overflow.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) {
            continue;
        }
        pids.push_back(static_cast<std::int32_t>(std::stol(name)));
    }
    // Directory order is not defined; sorting gives the list a stable order by pid.
    std::sort(pids.begin(), pids.end());
    running_.clear();
    for (auto pid : pids) {
        // A process may end between the scan and this look-up. Those without a bundle path are
        // left out too.
        if (auto app = runningApplication(pid); app && !app->terminated && app->bundlePath) {
            running_.push_back(std::move(*app));
        }
    }
    runningReadAt_ = now;
    return running_;
}

void X11Workspace::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate covers an answer that came before the wait and spurious wake-ups. On timeout
    // this returns silently, and frontmostApplication reports whatever is known.
    answered_.wait_until(lock, deadline, [this] { return hasAnswer_; });
}

void X11Workspace::connected(X11Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr) {
        disconnected();
        return;
    }
    // Here rather than on the first look-up, which may come from the main thread.
    applications_.prepare();
    atoms_ = std::make_unique<Atoms>(display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Asking for client pids needs version 1.2 of the XRes extension. Without it, windows that set
    // no _NET_WM_PID stay without a pid.
    xres_ = XResQueryExtension(display, &eventBase, &errorBase) != 0 &&
            XResQueryVersion(display, &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 2));

    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    // XSelectInput replaces this client's mask on the window, so the events already selected on
    // the root are read first and merged in.
    const long selected =
        XGetWindowAttributes(display, root, &attributes) != 0 ? attributes.your_event_mask : 0;
    // Property changes: the active window and the client list; structure: new top levels to watch.
    XSelectInput(display, root, selected | PropertyChangeMask | SubstructureNotifyMask);
    // The existing top levels are listed after the root events are selected. A window created in
    // between is then found by CreateNotify, by this list or by both, and watching it twice does
    // no harm.
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            watchFocusOf(connection, children[i]);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    // The class map is filled before updateFront, which then adds the class of the front window.
    // hasAnswer_ is set after both, so a waiter wakes to a complete snapshot.
    updateClientList(connection);
    updateFront(connection);
    {
        std::lock_guard lock(mutex_);
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

void X11Workspace::event(X11Connection& connection, XEvent& event) {
    if (!atoms_) {
        return;
    }
    Display* display = connection.display();
    switch (event.type) {
        case PropertyNotify:
            if (display != nullptr && event.xproperty.window == DefaultRootWindow(display)) {
                // These are the two root properties that feed the state; a change to any other is
                // ignored.
                if (event.xproperty.atom == atoms_->activeWindow) {
                    updateFront(connection);
                } else if (event.xproperty.atom == atoms_->clientList) {
                    updateClientList(connection);
                }
            }
            break;
        case FocusIn:
        case FocusOut:
            // A grab moves no focus: the window under it keeps the keyboard once the grab ends.
            if (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) {
                updateFront(connection);
            }
            break;
        case CreateNotify:
            // SubstructureNotifyMask on the root reports its direct children, and the parent test
            // keeps other creations out.
            if (display != nullptr && event.xcreatewindow.parent == DefaultRootWindow(display)) {
                watchFocusOf(connection, event.xcreatewindow.window);
            }
            break;
        default:
            break;
    }
}

// Also counts as an answer: with no display, a caller in waitForFirstAnswer would otherwise sit
// until its deadline.
void X11Workspace::disconnected() {
    atoms_.reset();
    {
        std::lock_guard lock(mutex_);
        front_.reset();
        classes_.clear();
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

void X11Workspace::watchFocusOf(X11Connection& connection, unsigned long window) {
    // NOTE: nothing else selects events on other clients' top levels on this connection, so the mask is
    // set, not merged. A window that is already gone only adds a counted X error.
    if (Display* display = connection.display()) {
        XSelectInput(display, window, FocusChangeMask);
    }
}

void X11Workspace::updateFront(X11Connection& connection) {
    const auto front = frontOf(connection);
    std::optional<RunningApplication> application;
    // Without a usable pid the application stays empty, which clears front_ below rather than
    // leaving the previous application in place.
    if (front && front->pid > 0) {
        application = applications_.application(front->pid, front->windowClass);
    }
    std::lock_guard lock(mutex_);
    front_ = std::move(application);
    // Stored here as well because the front window may be missing from the client list, and
    // runningApplication looks classes up by pid.
    if (front && front->pid > 0 && front->windowClass) {
        classes_.insert_or_assign(front->pid, *front->windowClass);
    }
}

void X11Workspace::updateClientList(X11Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr) {
        return;
    }
    const auto clients =
        longsProperty(display, DefaultRootWindow(display), atoms_->clientList, XA_WINDOW, clientListLimit);
    // An unreadable list keeps the old classes; an empty one goes on and replaces them.
    if (!clients) {
        return;
    }
    std::map<std::int32_t, ProcessApplications::WindowClass> classes;
    for (const auto client : *clients) {
        if (auto owner = windowOwner(connection, client); owner && owner->pid > 0 && owner->windowClass) {
            // emplace keeps the first entry, so a process with several windows is known by the
            // class of whichever comes first in the list.
            classes.emplace(owner->pid, *owner->windowClass);
        }
    }
    std::lock_guard lock(mutex_);
    // The map is about to be replaced, so the class of the front process is carried over in case
    // the list lacks it. A class found in the list takes precedence.
    if (front_) {
        if (auto current = classes_.find(front_->pid); current != classes_.end()) {
            classes.emplace(current->first, current->second);
        }
    }
    classes_ = std::move(classes);
}

std::optional<X11Workspace::Front> X11Workspace::frontOf(X11Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr) {
        return std::nullopt;
    }
    const Window root = DefaultRootWindow(display);
    // A readable property settles the question, even when it names no window. The input focus
    // below is consulted when the property is missing or has another type.
    if (const auto active = longsProperty(display, root, atoms_->activeWindow, XA_WINDOW, 1)) {
        // The window manager keeps the property: None there means no window is active.
        if (active->empty() || active->front() == None) {
            return std::nullopt;
        }
        return windowOwner(connection, active->front());
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) {
        return std::nullopt;
    }
    // From the focus window up to its top level: the first window that tells its pid and class.
    Front front;
    // The focus often sits on an inner window that carries no properties. Pid and class are filled
    // separately and may come from different levels: a child may give the class and its parent the
    // pid.
    for (Window window = focus; window != None && window != root;) {
        if (front.pid <= 0) {
            if (auto pid = longsProperty(display, window, atoms_->wmPid, XA_CARDINAL, 1);
                pid && !pid->empty()) {
                front.pid = static_cast<std::int32_t>(pid->front());
            }
        }
        if (!front.windowClass) {
            front.windowClass = windowClass(display, window);
        }
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // If a window vanishes during the walk, what has been found so far is still used.
        if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) == 0) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        window = parent;
    }
    // The server's own record is the fallback, asked for the focus window itself because the walk
    // has moved past it.
    if (front.pid <= 0 && xres_) {
        front.pid = clientPid(display, focus);
    }
    return front;
}

std::optional<X11Workspace::Front> X11Workspace::windowOwner(X11Connection& connection,
                                                             unsigned long window) {
    Display* display = connection.display();
    if (display == nullptr) {
        return std::nullopt;
    }
    Front owner;
    // A pid from another machine could match an unrelated local process, so it is accepted just
    // for windows made here.
    if (auto pid = longsProperty(display, window, atoms_->wmPid, XA_CARDINAL, 1);
        pid && !pid->empty() && madeHere(display, window)) {
        owner.pid = static_cast<std::int32_t>(pid->front());
    }
    if (owner.pid <= 0 && xres_) {
        owner.pid = clientPid(display, window);
    }
    // The class is returned even when no pid was found; callers test pid > 0 before they use
    // either.
    owner.windowClass = windowClass(display, window);
    return owner;
}

}  // namespace tolva::platform::linuxdesktop
