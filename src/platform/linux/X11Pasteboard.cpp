/*
 * Public calls become Own, Read and Save commands, which the clipboard's thread swaps out under
 * `mutex_` and carries out in order. The connection, the window, the content, the pending reads
 * and the hand-off are used on that thread alone and so need no lock. Taking ownership has two
 * steps: an Own command asks the server for a timestamp, and the PropertyNotify that brings it
 * lets `owned` take the selection and start serving. Reads are answered by posts to the main
 * runner, a hand-off through a promise its caller waits on.
 */
#include "platform/linux/X11Pasteboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/linux/X11Property.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// While there is no display, how often a connection is asked for.
constexpr std::chrono::milliseconds reconnectInterval{200};

// Server times are 32-bit milliseconds that wrap around, so the sign of the difference decides,
// not a plain comparison. With `since` 0xFFFFFFF0 and `time` 5 the difference is 21, so `time` is
// later. Equal times are not before each other.
bool before(Time time, Time since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(since)) <
           0;
}

// `done` gets the first of two answers, both given on the main runner: the one the returned function is
// called with, or `fallback` at the read bound (the clipboard's thread may be stuck in a round trip with a
// stopped server).
template <typename T>
std::function<void(T)> firstOf(TaskRunner& main, std::function<void(T)> done, T fallback) {
    // The timer and the returned function share this slot. Whichever runs first takes the callback
    // out and leaves null, so the other finds nothing to call. Both run on the main runner, so no
    // lock is needed.
    auto slot = std::make_shared<std::function<void(T)>>(std::move(done));
    const TimerId timer =
        main.postDelayed(X11Pasteboard::readBound, [slot, fallback = std::move(fallback)]() mutable {
            if (auto answer = std::exchange(*slot, nullptr)) {
                answer(std::move(fallback));
            }
        });
    // The runner outlives the pasteboard and everything it posts.
    return [slot, timer, &main](T value) {
        if (auto answer = std::exchange(*slot, nullptr)) {
            main.cancel(timer);
            answer(std::move(value));
        }
    };
}

}  // namespace

X11Pasteboard::X11Pasteboard(X11Connector& connector, TaskRunner& main) : connector_(connector), main_(main) {
    // Created before the thread starts, because `run` polls it. Non-blocking, so that draining it
    // without a pending wake returns at once.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes: "tolva.helper.clipboard" keeps its end.
    pthread_setname_np(thread_.native_handle(), "elper.clipboard");
}

X11Pasteboard::~X11Pasteboard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    // The descriptor is closed only after the join, as the thread polls and reads it until it
    // ends.
    thread_.join();
    ::close(wakeFd_);
}

Pasteboard::Bytes X11Pasteboard::transientData() const {
    const char secret[] = "secret";
    // Leaves out the terminating zero: 7 bytes in the array, 6 in the result.
    Bytes bytes(sizeof secret - 1);
    std::memcpy(bytes.data(), secret, bytes.size());
    return bytes;
}

// Of the two callbacks in a Read only the one for the wanted kind is set; `answer` tells the kind
// by that. The thread's deadline of 225 ms leaves 25 ms for its post to arrive before the fallback
// timer at 250 ms.
void X11Pasteboard::readItems(std::function<void(std::vector<Item>)> done) {
    send(Read{X11SelectionReader::Want::item,
              firstOf<std::vector<Item>>(main_, std::move(done), {}),
              {},
              Clock::now() + readingTime});
}

void X11Pasteboard::readPlainText(std::function<void(std::optional<std::string>)> done) {
    send(Read{X11SelectionReader::Want::plainText,
              {},
              firstOf<std::optional<std::string>>(main_, std::move(done), std::nullopt),
              Clock::now() + readingTime});
}

// The empty Own still makes the helper the owner, with nothing to offer. That differs from having
// no content, which would send reads to another client.
void X11Pasteboard::clear() {
    ++changeCount_;
    send(Own{});
}

void X11Pasteboard::write(std::vector<Item> items) {
    send(Own{std::move(items)});
}

Pasteboard::HandOff X11Pasteboard::handOff(std::chrono::milliseconds bound) {
    // Shared with the command, since this caller may give up at the bound while the thread still
    // holds the promise and sets it later.
    auto answer = std::make_shared<std::promise<HandOff>>();
    auto result = answer->get_future();
    send(Save{answer, Clock::now() + bound});
    if (result.wait_for(bound) != std::future_status::ready) {
        return HandOff::failed;
    }
    return result.get();
}

void X11Pasteboard::send(Command command) {
    {
        // The command is queued before the wake is written, so a thread that wakes and then takes
        // the lock finds it.
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wake();
}

// The eventfd adds up what is written, so several wakes before a drain end one poll and are
// cleared by one read.
void X11Pasteboard::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void X11Pasteboard::run() {
    for (;;) {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                break;
            }
            // Takes the whole queue at once, so that no caller of `send` waits for the lock while
            // commands make round trips.
            commands.swap(commands_);
        }
        if (connection_ || connect()) {
            // `connect` needs no commands to have been carried out: content kept from earlier is
            // handled there, and commands taken in this pass follow here.
            carryOut(commands);
            serveConnection();
            continue;
        }
        carryOut(commands);  // without a display: content waits for one, nothing else can be read
        pollfd wakeup{wakeFd_, POLLIN, 0};
        // Ends after 200 ms to ask for a connection again, or earlier when a command or the
        // destructor wakes it.
        poll(&wakeup, 1, static_cast<int>(reconnectInterval.count()));
        std::uint64_t count;
        [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
    }
    // Nobody waits for the answers any more; the hand-off's caller gets its own answer.
    reads_.clear();
    // Answers a caller still waiting in `handOff` before `disconnect`, which would answer it with
    // `failed`.
    endHandOff(HandOff::nothingHeld);
    disconnect();
}

// Succeeds only with a living connection that has XFixes. The version must be negotiated before
// other XFixes requests are made. A connection that dies during the setup stays in `connection_`,
// and the next pass of `run` goes to `serveConnection`, which closes it.
bool X11Pasteboard::connect() {
    connection_ = connector_.take();
    display_ = connection_ ? connection_->display() : nullptr;
    int error = 0;
    if (display_ == nullptr || !XFixesQueryExtension(display_, &xfixesEvent_, &error)) {
        connection_.reset();
        display_ = nullptr;
        return false;
    }
    int major = 5, minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    atoms_ = X11ClipboardAtoms::intern(display_);
    XSetWindowAttributes attributes{};
    // Without this mask the window would get no PropertyNotify for the stamp, and ownership would
    // never be taken.
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    XFixesSelectSelectionInput(display_, DefaultRootWindow(display_), atoms_->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    server_.emplace(display_, *atoms_);
    if (content_) {
        // Written while there was no display: owned now.
        XChangeProperty(display_, window_, atoms_->stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        stamping_ = true;
    }
    XFlush(display_);
    return connection_->alive();
}

// Pending reads get whatever has arrived, and the hand-off fails. The readers and the server use
// the display, so they go before the connection is closed. Content written without a connection is
// kept, because the method then returns at the top.
void X11Pasteboard::disconnect() {
    if (!connection_) {
        return;
    }
    if (server_ && server_->serving()) {
        ++changeCount_;  // the content went with the server
    }
    finishReads(true);
    endHandOff(HandOff::failed);
    server_.reset();
    atoms_.reset();
    content_.reset();
    stamping_ = false;
    window_ = 0;
    display_ = nullptr;
    connection_.reset();
}

// Each pass carries out commands, handles events, ends what is overdue and then sleeps until the X
// socket, a wake or the nearest deadline. It returns when stopping, leaving the cleanup to `run`,
// or after a lost connection, which it cleans up itself.
void X11Pasteboard::serveConnection() {
    for (;;) {
        {
            std::deque<Command> commands;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                commands.swap(commands_);
            }
            carryOut(commands);
        }
        // Round trips made while handling events may queue more: empty Xlib's queue before waiting.
        while (connection_->alive() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event);
        }
        const auto now = Clock::now();
        server_->expire(now);
        if (save_ && now >= save_->deadline) {
            endHandOff(HandOff::failed);
        }
        finishReads(false);
        if (!connection_->alive()) {
            disconnect();
            return;
        }
        // Requests still in Xlib's output buffer would otherwise wait there while the thread
        // sleeps.
        XFlush(display_);
        // Events that a round trip has already read into Xlib's queue no longer make the socket
        // readable, so polling now could leave them unhandled.
        if (XEventsQueued(display_, QueuedAlready) > 0) {
            continue;
        }
        pollfd descriptors[] = {{connection_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(descriptors, 2, timeout());
        std::uint64_t count;
        [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
    }
}

void X11Pasteboard::carryOut(std::deque<Command>& commands) {
    for (auto& command : commands) {
        std::visit([this](auto& c) { carryOut(c); }, command);
    }
}

// Until the timestamp arrives, later writes only replace `content_`: three quick writes lead to
// one change of ownership, with the third one's content. A server already serving keeps the old
// item until `owned` runs.
void X11Pasteboard::carryOut(Own& own) {
    content_ = std::move(own.items);
    if (!connection_ || stamping_) {
        return;  // the ownership on its way takes the latest content
    }
    // A zero-length append changes nothing but brings a PropertyNotify with the server's time.
    XChangeProperty(display_, window_, atoms_->stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XFlush(display_);
    stamping_ = true;
}

void X11Pasteboard::carryOut(Read& read) {
    // Content that is set but empty, as after `clear`, also counts as the helper's own: the answer
    // is no items and no text.
    if (content_ || !connection_ || Clock::now() >= read.deadline) {
        // The helper's own content (or nothing) is known here at once.
        std::vector<Item> items;
        std::optional<std::string> text;
        if (content_ && !content_->empty()) {
            const Item& first = content_->front();
            items.push_back(first);
            auto plain = std::find_if(first.begin(), first.end(),
                                      [](const Representation& r) { return r.type == "UTF8_STRING"; });
            if (plain != first.end()) {
                text = std::string(reinterpret_cast<const char*>(plain->data.data()), plain->data.size());
            }
        }
        answer(read, std::move(items), std::move(text));
        return;
    }
    auto reader = std::make_unique<X11SelectionReader>(display_, *atoms_, read.want, read.deadline, readCap);
    reader->start();
    reads_.push_back({std::move(reader), std::move(read)});
}

// Answers at once when nothing is being served or no manager runs. Otherwise the promise stays in
// `save_` until the manager replies, the deadline passes or the connection ends.
void X11Pasteboard::carryOut(Save& save) {
    if (!connection_ || !server_->serving() || !content_ || content_->empty()) {
        save.answer->set_value(HandOff::nothingHeld);
        return;
    }
    if (XGetSelectionOwner(display_, atoms_->clipboardManager) == None) {
        save.answer->set_value(HandOff::noManager);
        return;
    }
    endHandOff(HandOff::failed);  // an earlier request's caller has stopped waiting
    // The manager reads from this property which targets to save. It then requests them as an
    // ordinary client, so the event loop must keep running until its reply.
    X11Property::writeAtoms(display_, window_, atoms_->saveList, XA_ATOM, server_->dataTargets());
    XConvertSelection(display_, atoms_->clipboardManager, atoms_->saveTargets, atoms_->saveList, window_,
                      CurrentTime);
    XFlush(display_);
    save_ = std::move(save);
}

void X11Pasteboard::dispatch(XEvent& event) {
    const X11ClipboardAtoms& atoms = *atoms_;
    // XFixes numbers its events from a base known only at run time, so this cannot be a case of
    // the switch.
    if (event.type == xfixesEvent_ + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == atoms.clipboard && notice.owner != window_) {
            ++changeCount_;
            // A notice older than the current ownership tells of an earlier owner. It still moves
            // the count but must not drop the newer content.
            if (server_->serving() && !before(notice.selection_timestamp, ownedSince_)) {
                lose();
            }
        }
        return;
    }
    switch (event.type) {
        case SelectionRequest:
            if (event.xselectionrequest.owner == window_) {
                server_->request(event.xselectionrequest);
            }
            return;
        case SelectionClear:
            // The same loss may also arrive as an XFixes notice. Whichever comes first stops the
            // serving, so the second does nothing here; only the notice moves the change count.
            if (event.xselectionclear.window == window_ &&
                event.xselectionclear.selection == atoms.clipboard && server_->serving() &&
                !before(event.xselectionclear.time, ownedSince_)) {
                lose();
            }
            return;
        case SelectionNotify:
            if (event.xselection.requestor == window_) {
                if (save_ && event.xselection.selection == atoms.clipboardManager &&
                    event.xselection.target == atoms.saveTargets) {
                    // A reply without a property is a refusal.
                    endHandOff(event.xselection.property != None ? HandOff::handedOver : HandOff::failed);
                }
                return;
            }
            break;
        case PropertyNotify:
            if (event.xproperty.window == window_) {
                if (event.xproperty.atom == atoms.stamp && stamping_) {
                    stamping_ = false;
                    owned(event.xproperty.time);
                }
                return;
            }
            break;
        case DestroyNotify:
            server_->handle(event);
            return;
        default:
            return;
    }
    // What is left concerns windows other than the helper's own: a reader's window is matched
    // first, and anything else goes to the server.
    const Window window = event.type == SelectionNotify ? event.xselection.requestor : event.xproperty.window;
    for (auto& pending : reads_) {
        if (pending.reader->window() == window) {
            pending.reader->handle(event);
            return;
        }
    }
    server_->handle(event);
}

void X11Pasteboard::owned(Time time) {
    if (!content_) {
        return;
    }
    XSetSelectionOwner(display_, atoms_->clipboard, window_, time);
    // The server ignores a request whose time is older than the selection's last change, and
    // reports no error. Asking for the owner is the only way to tell; on refusal the content is
    // dropped, so that reads go to the real owner.
    if (XGetSelectionOwner(display_, atoms_->clipboard) != window_) {
        content_.reset();
        server_->serve(std::nullopt, CurrentTime);
        return;
    }
    ownedSince_ = time;
    // After `clear` the list is empty and an item without representations is served.
    server_->serve(content_->empty() ? Item{} : content_->front(), time);
}

void X11Pasteboard::lose() {
    server_->serve(std::nullopt, CurrentTime);
    if (!stamping_) {
        content_.reset();  // unless newer content of ours is on its way
    }
}

// Moves the callback out of `read`, so call it once for each read. If the fallback has already
// answered, the posted call finds an empty slot and does nothing.
void X11Pasteboard::answer(Read& read, std::vector<Item> items, std::optional<std::string> text) {
    if (read.items) {
        main_.post(
            [done = std::move(read.items), items = std::move(items)]() mutable { done(std::move(items)); });
    } else if (read.text) {
        main_.post(
            [done = std::move(read.text), text = std::move(text)]() mutable { done(std::move(text)); });
    }
}

void X11Pasteboard::finishReads(bool all) {
    const auto now = Clock::now();
    for (auto pending = reads_.begin(); pending != reads_.end();) {
        // Runs before `finished` is asked, so that a read it ends is answered in this pass. With
        // `all` set, unfinished reads are answered too.
        pending->reader->expire(now);
        if (!all && !pending->reader->finished()) {
            ++pending;
            continue;
        }
        answer(pending->read, pending->reader->items(), pending->reader->plainText());
        pending = reads_.erase(pending);
    }
}

void X11Pasteboard::endHandOff(HandOff result) {
    // A promise can be set only once, so `save_` is emptied together with the answer, and further
    // calls do nothing.
    if (save_) {
        save_->answer->set_value(result);
        save_.reset();
    }
}

// Takes the nearest deadline of the server, the reads and the hand-off; -1 lets poll wait without
// limit.
int X11Pasteboard::timeout() const {
    std::optional<Clock::time_point> next = server_->nextDeadline();
    auto earlier = [&](Clock::time_point at) {
        if (!next || at < *next) {
            next = at;
        }
    };
    for (const auto& pending : reads_) {
        earlier(pending.reader->deadline());
    }
    if (save_) {
        earlier(save_->deadline);
    }
    if (!next) {
        return -1;
    }
    // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline. An overdue
    // deadline gives 0, because a negative value would mean no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace tolva::platform::linuxdesktop
