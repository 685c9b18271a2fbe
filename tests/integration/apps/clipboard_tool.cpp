// clipboard_tool MODE ...: the other clients of the CLIPBOARD selection, for the integration tests. Each mode
// prints "ready" on its own line once it is in place (owner, manager, watcher), then one line per thing it
// did, and flushes every line.
//
//   own [--die-after N] TYPE=FILE | TYPE:=TEXT ...
//       Owns CLIPBOARD and serves these targets verbatim, in this order, besides TARGETS and TIMESTAMP; data
//       above 256 KiB goes through INCR. Prints "lost" and exits 0 once another client takes the clipboard
//       (after finishing the INCR transfers under way). --die-after N: ends the process abruptly (no
//       goodbye to the server) once N bytes of an INCR transfer have been sent.
//   manager [--silent]
//       Owns CLIPBOARD_MANAGER. A SAVE_TARGETS request makes it copy every data target of CLIPBOARD (INCR
//       included), take CLIPBOARD itself with the copy and answer success; prints "saved TARGET...".
//       --silent: takes the request and never answers it.
//   rewrite [--ignore-marker] N
//   replace [--ignore-marker] N TEXT
//       A clipboard-history tool: each of the next N times another client takes CLIPBOARD it reads its
//       TARGETS; an owner that offers x-kde-passwordManagerHint is left alone ("skipped") unless
//       --ignore-marker says the tool does not know that convention; otherwise it
//       reads the UTF8_STRING text and takes the clipboard itself with the same text ("rewrote TEXT"), or
//       with TEXT in the replace variant ("replaced TEXT"). Runs until it is killed.
//   read [--die-after N] TYPE
//       Prints the bytes of target TYPE (INCR included) to stdout, or for TARGETS the target names one a
//       line; exits 1 when nobody owns the clipboard or the owner refuses. --die-after N: ends the process
//       abruptly once N bytes of an INCR transfer have arrived, its window vanishing mid-transfer.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;
// Both the threshold for INCR and the size of a chunk. Exactly 262144 bytes still go out in a
// single property; 262145 bytes go as chunks of 262144, 1 and 0 bytes.
constexpr std::size_t chunkSize = 256 * 1024;
// Applies to each wait, not to a whole read: every INCR chunk gets a fresh three seconds.
constexpr auto readTimeout = std::chrono::seconds(3);

Display* display = nullptr;
// One window does everything: it owns the selections, receives converted data as requestor and is
// the target of the timestamp trick in serverTime().
Window window = None;
// Negative means off. It is compared with the bytes gathered so far in readTarget() after each
// chunk.
long readerDiesAfter = -1;

Atom atom(const char* name) {
    return XInternAtom(display, name, False);
}

std::string nameOf(Atom value) {
    char* text = XGetAtomName(display, value);
    std::string name = text != nullptr ? text : "";
    if (text != nullptr) {
        XFree(text);
    }
    return name;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // A stdout connected to a pipe is fully buffered, so without the flush a test waiting for
    // "ready" would not see it.
    std::fflush(stdout);
}

// Waits for an event that `match` accepts, leaving all others queued.
bool waitFor(XEvent& event, const std::function<bool(const XEvent&)>& match) {
    // The deadline is set once, before the loop, so a stream of unrelated events cannot prolong
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + readTimeout;
    // Xlib takes a plain function pointer, so this lambda captures nothing and gets `match`
    // through the XPointer argument. The const_cast below serves that transport alone; the
    // function is still called as const.
    auto predicate = [](Display*, XEvent* candidate, XPointer argument) -> Bool {
        return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(argument))(*candidate) ? True
                                                                                                    : False;
    };
    for (;;) {
        // The queue is checked before polling because Xlib may already have read the event from
        // the socket, and poll() would then not report it. The check also flushes pending
        // requests, without which no answer could come.
        if (XCheckIfEvent(
                display, &event, predicate,
                reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&match)))) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        // The result is not needed: data, a timeout and an interruption by a signal all lead back
        // to the check and the deadline.
        poll(&descriptor, 1, static_cast<int>(left.count()));
    }
}

Time serverTime() {
    const Atom stamp = atom("CLIPBOARD_TOOL_STAMP");
    // Appending zero bytes leaves the property's contents as they are but still makes the server
    // send a PropertyNotify, which carries its current time. This needs PropertyChangeMask on the
    // window, as main() sets it.
    XChangeProperty(display, window, stamp, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    waitFor(event, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stamp;
    });
    return event.xproperty.time;
}

struct Property {
    Atom type = None;
    int format = 8;
    Bytes data;  // 32-bit items as 4 bytes each
};

// Reads a property and deletes it in the same request. In an INCR transfer that deletion tells the
// owner to send the next chunk. A missing property gives nullopt, while an empty one gives a
// Property without data; readTarget() needs the difference to recognise the end of a transfer.
std::optional<Property> getProperty(Window owner, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* items = nullptr;
    // The length counts 32-bit units, so up to 256 MiB are fetched at once. The server deletes the
    // property only if nothing is left unread.
    if (XGetWindowProperty(display, owner, property, 0, 64 * 1024 * 1024, True, AnyPropertyType, &type,
                           &format, &count, &after, &items) != Success ||
        type == None) {
        return std::nullopt;
    }
    Property result{type, format, {}};
    if (format == 32) {
        for (unsigned long i = 0; i < count; ++i) {
            // Xlib delivers items of format 32 as an array of long, which is 8 bytes each on
            // 64-bit Linux. Three atoms thus arrive as 24 bytes and are stored as 12.
            const auto item = static_cast<std::uint32_t>(reinterpret_cast<long*>(items)[i]);
            result.data.append(reinterpret_cast<const char*>(&item), 4);
        }
    } else {
        result.data.assign(reinterpret_cast<const char*>(items),
                           count * static_cast<unsigned long>(format / 8));
    }
    XFree(items);
    return result;
}

// Expects the 4-byte items that getProperty() stores. An incomplete item at the end is dropped: 10
// bytes give two atoms.
std::vector<Atom> atomsOf(const Bytes& data) {
    std::vector<Atom> result;
    for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
        std::uint32_t item;
        std::memcpy(&item, data.data() + i, 4);
        result.push_back(item);
    }
    return result;
}

// The target's data as the clipboard's owner gives it, INCR included.
std::optional<Property> readTarget(Atom target) {
    const Atom clipboard = atom("CLIPBOARD");
    const Atom property = atom("CLIPBOARD_TOOL_DATA");
    const Atom incr = atom("INCR");
    // Clears what an earlier, abandoned read may have left, so that old data is not taken for this
    // answer.
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XEvent event;
    // A timeout and a refusal, which is an answer with property None, both end in nullopt.
    // Comparing the target keeps a late answer to a request for another target from being
    // accepted.
    if (!waitFor(event,
                 [&](const XEvent& e) {
                     return e.type == SelectionNotify && e.xselection.requestor == window &&
                            e.xselection.target == target;
                 }) ||
        event.xselection.property == None) {
        return std::nullopt;
    }
    // The owner's writing of the answer was noticed before its SelectionNotify: drop that notice, so that
    // only the chunks of an INCR transfer are waited for below.
    XSync(display, False);
    while (XCheckIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer) -> Bool {
            return e->type == PropertyNotify && e->xproperty.window == window ? True : False;
        },
        nullptr)) {
    }
    // This read deletes the INCR property and so starts the transfer. The notices have to be
    // drained before it, or the one for the first chunk could be thrown away with them.
    auto value = getProperty(window, property);
    if (!value || value->type != incr) {
        return value;
    }
    Property whole{None, 8, {}};
    for (;;) {
        // Reading each chunk deletes the property and causes a PropertyNotify of its own, with
        // state PropertyDelete; the test for PropertyNewValue passes over those.
        if (!waitFor(event, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            })) {
            return std::nullopt;  // the owner stopped sending
        }
        auto chunk = getProperty(window, property);
        if (!chunk) {
            return std::nullopt;
        }
        if (chunk->data.empty()) {
            return whole;
        }
        whole.type = chunk->type;
        whole.format = chunk->format;
        whole.data += chunk->data;
        // Checked after whole chunks. With N = 300000 and chunks of 262144 bytes, the first leaves
        // the total below N and the second, at 524288, ends the process.
        if (readerDiesAfter >= 0 && static_cast<long>(whole.data.size()) >= readerDiesAfter) {
            _exit(3);
        }
    }
}

// Names that belong to the selection protocol and carry no content. The manager must not convert
// them: SAVE_TARGETS and DELETE are requests for an action, and TARGETS and TIMESTAMP are answered
// by Owner itself.
bool isMeta(const std::string& name) {
    static const char* const meta[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR"};
    return std::find(std::begin(meta), std::end(meta), name) != std::end(meta);
}

// The CLIPBOARD owner side: targets served verbatim, INCR above one chunk.
class Owner {
  public:
    struct Target {
        Atom target;
        Bytes data;
    };

    // Can be called repeatedly; the new targets replace the old ones. INCR transfers already
    // running are not affected, since each holds its own copy of the data.
    void take(std::vector<Target> targets) {
        targets_ = std::move(targets);
        since_ = serverTime();
        // A real server time is used because the server ignores a request older than the last
        // change of owner. It does not report that, hence the query on the next line.
        XSetSelectionOwner(display, atom("CLIPBOARD"), window, since_);
        lost_ = XGetSelectionOwner(display, atom("CLIPBOARD")) != window;
    }
    bool lost() const { return lost_; }
    bool busy() const { return !transfers_.empty(); }
    void dieAfter(long bytes) { dieAfter_ = bytes; }

    void handle(const XEvent& event) {
        if (event.type == SelectionClear && event.xselectionclear.selection == atom("CLIPBOARD")) {
            // Running transfers are kept, so a reader that began before the loss still gets all
            // its data. New requests are refused in answer().
            lost_ = true;
        } else if (event.type == SelectionRequest && event.xselectionrequest.selection == atom("CLIPBOARD")) {
            answer(event.xselectionrequest);
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            // By deleting the property the requestor says it has taken the last piece. Window and
            // property together identify the transfer, so one window can have several under way on
            // different properties.
            for (auto transfer = transfers_.begin(); transfer != transfers_.end(); ++transfer) {
                if (transfer->requestor == event.xproperty.window &&
                    transfer->property == event.xproperty.atom) {
                    if (send(*transfer)) {
                        // Erasing invalidates the iterator, so the loop has to be left right after
                        // it.
                        transfers_.erase(transfer);
                    }
                    break;
                }
            }
        }
    }

  private:
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        Bytes data;
        std::size_t offset = 0;
    };

    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Older clients may pass None as the property; by convention the target's name is then
        // used as the property.
        reply.property = request.property == None ? request.target : request.property;
        if (lost_) {
            // None tells the requestor that it was refused. The answer is still sent below, so
            // that it does not wait in vain.
            reply.property = None;
        } else if (request.target == atom("TARGETS")) {
            // Xlib expects format 32 data as an array of long. Atom has that width, so the vector
            // can be passed directly, and `stamp` below is a long for the same reason.
            std::vector<Atom> targets{atom("TARGETS"), atom("TIMESTAMP")};
            for (const auto& target : targets_) {
                targets.push_back(target.target);
            }
            XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets.data()),
                            static_cast<int>(targets.size()));
        } else if (request.target == atom("TIMESTAMP")) {
            long stamp = static_cast<long>(since_);
            XChangeProperty(display, request.requestor, reply.property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&stamp), 1);
        } else {
            auto found = std::find_if(targets_.begin(), targets_.end(),
                                      [&](const Target& t) { return t.target == request.target; });
            if (found == targets_.end()) {
                reply.property = None;
            } else if (found->data.size() <= chunkSize) {
                XChangeProperty(display, request.requestor, reply.property, found->target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(found->data.data()),
                                static_cast<int>(found->data.size()));
            } else {
                // Must come before the INCR property is written: the first deletion by the
                // requestor could otherwise go unnoticed and the transfer would never start.
                XSelectInput(display, request.requestor, PropertyChangeMask);
                long size = static_cast<long>(found->data.size());
                XChangeProperty(display, request.requestor, reply.property, atom("INCR"), 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&size), 1);
                // No data is sent yet. handle() sends the first chunk when the requestor deletes
                // the INCR property.
                transfers_.push_back({request.requestor, reply.property, found->target, found->data});
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    // Sends the next chunk; true once the closing empty chunk is out.
    bool send(Transfer& transfer) {
        // For 600000 bytes the calls send 262144, 262144, 75712 and finally 0 bytes. That empty
        // property is the end mark, so a last chunk with data in it does not finish the transfer.
        const std::size_t size = std::min(chunkSize, transfer.data.size() - transfer.offset);
        XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.data.data() + transfer.offset),
                        static_cast<int>(size));
        XFlush(display);
        transfer.offset += size;
        sent_ += static_cast<long>(size);
        if (dieAfter_ >= 0 && sent_ >= dieAfter_) {
            // _exit discards what Xlib still has buffered; the round trip makes sure the server
            // has processed this chunk first.
            XSync(display, False);
            _exit(3);
        }
        return size == 0;
    }

    std::vector<Target> targets_;
    std::list<Transfer> transfers_;
    Time since_ = CurrentTime;
    // True until take() succeeds, so an Owner that has not taken the clipboard refuses requests.
    bool lost_ = true;
    long dieAfter_ = -1;
    // Adds up the chunks of all transfers; data small enough for a single property is not counted.
    long sent_ = 0;
};

int own(int argc, char** argv) {
    Owner owner;
    std::vector<Owner::Target> targets;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--die-after" && i + 1 < argc) {
            owner.dieAfter(std::stol(argv[++i]));
            continue;
        }
        // Looked for before "=", since ":=" contains one. The first occurrence splits, so
        // "text/plain:=a=b" gives the type "text/plain" and the text "a=b".
        if (auto literal = argument.find(":="); literal != std::string::npos) {
            targets.push_back({atom(argument.substr(0, literal).c_str()), argument.substr(literal + 2)});
            continue;
        }
        // The last "=" splits, so that a type may contain one: "text/plain;charset=utf-8=/tmp/x"
        // names the file /tmp/x. A path with "=" in it cannot be given.
        auto equals = argument.rfind('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "clipboard_tool: TYPE=FILE or TYPE:=TEXT expected, not %s\n",
                         argument.c_str());
            return 2;
        }
        std::ifstream file(argument.substr(equals + 1), std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "clipboard_tool: cannot read %s\n", argument.substr(equals + 1).c_str());
            return 2;
        }
        targets.push_back({atom(argument.substr(0, equals).c_str()),
                           Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())});
    }
    owner.take(std::move(targets));
    if (owner.lost()) {
        return 1;
    }
    say("ready");
    // After the loss the loop goes on until the running transfers are finished, so "lost" is
    // printed after the last chunk.
    while (!owner.lost() || owner.busy()) {
        XEvent event;
        XNextEvent(display, &event);
        owner.handle(event);
    }
    say("lost");
    return 0;
}

int manager(bool silent) {
    const Atom managerSelection = atom("CLIPBOARD_MANAGER");
    XSetSelectionOwner(display, managerSelection, window, serverTime());
    if (XGetSelectionOwner(display, managerSelection) != window) {
        return 1;
    }
    say("ready");
    // Starts without the clipboard and takes it with the first SAVE_TARGETS request that is
    // answered. Until then it just sees the events passed on below.
    Owner owner;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest || event.xselectionrequest.selection != managerSelection) {
            owner.handle(event);
            continue;
        }
        const XSelectionRequestEvent request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Stays None for a target not handled below, which refuses the request.
        reply.property = None;
        if (request.target == atom("TARGETS")) {
            Atom targets[] = {atom("TARGETS"), atom("SAVE_TARGETS")};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 2);
            reply.property = request.property;
        } else if (request.target == atom("SAVE_TARGETS")) {
            if (silent) {
                continue;
            }
            std::vector<Owner::Target> copy;
            std::string saved = "saved";
            // The data must be read before take() is called: afterwards this window is the owner,
            // and the client's data could no longer be requested.
            if (auto targets = readTarget(atom("TARGETS"))) {
                for (Atom target : atomsOf(targets->data)) {
                    const std::string name = nameOf(target);
                    if (isMeta(name)) {
                        continue;
                    }
                    // A target the owner refuses or does not deliver in time is missing from both
                    // the copy and the printed line; the others are still saved.
                    if (auto data = readTarget(target)) {
                        copy.push_back({target, data->data});
                        saved += " " + name;
                    }
                }
            }
            // Taken before the success answer goes out, because the client may exit as soon as it
            // receives that.
            owner.take(std::move(copy));
            reply.property = request.property == None ? request.target : request.property;
            say(saved);
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
}

int rewrite(int times, const std::optional<std::string>& replacement, bool honourMarker) {
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        return 1;
    }
    const Atom clipboard = atom("CLIPBOARD");
    // Asks for changes made by setting an owner. An owner that vanishes with its window or
    // connection causes no notice under this mask.
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    say("ready");
    Owner owner;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // Extension events are numbered from a base the server assigns at run time. Everything
        // else goes to the owner, which has to keep serving the text it took.
        if (event.type != eventBase + XFixesSelectionNotify) {
            owner.handle(event);
            continue;
        }
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        // take() causes a notice too; without the comparison with `window` the tool would answer
        // its own change again and again. With `times` used up, notices are ignored but the loop
        // continues, so the last text remains available.
        if (notice.selection != clipboard || notice.owner == window || notice.owner == None || times <= 0) {
            continue;
        }
        // Counted before the outcome is known: a "skipped" or "unreadable" clipboard uses up one
        // of the N times as well.
        --times;
        auto targets = readTarget(atom("TARGETS"));
        const auto offered = targets ? atomsOf(targets->data) : std::vector<Atom>{};
        if (honourMarker &&
            std::find(offered.begin(), offered.end(), atom("x-kde-passwordManagerHint")) != offered.end()) {
            say("skipped");
            continue;
        }
        auto text = readTarget(atom("UTF8_STRING"));
        if (!text) {
            say("unreadable");
            continue;
        }
        const std::string kept = replacement ? *replacement : text->data;
        // The new owner offers UTF8_STRING and no other data target, so further formats of the
        // original are gone after a rewrite.
        owner.take({{atom("UTF8_STRING"), kept}});
        say((replacement ? "replaced " : "rewrote ") + kept);
    }
}

int read(const char* type) {
    const Atom target = atom(type);
    auto value = readTarget(target);
    // Covers a missing owner, a refusal and a timeout alike; nothing is printed in these cases.
    if (!value) {
        return 1;
    }
    if (std::string(type) == "TARGETS") {
        for (Atom each : atomsOf(value->data)) {
            say(nameOf(each));
        }
        return 0;
    }
    // Written by length, as the data may contain zero bytes, and without an added newline, so that
    // stdout holds exactly the target's bytes.
    std::fwrite(value->data.data(), 1, value->data.size(), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: clipboard_tool own|manager|rewrite|replace|read ...\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "clipboard_tool: cannot open the display\n");
        return 1;
    }
    XSetWindowAttributes attributes{};
    // serverTime() and the INCR part of readTarget() wait for PropertyNotify on this window and
    // would time out without this mask.
    attributes.event_mask = PropertyChangeMask;
    window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attributes);
    const std::string mode = argv[1];
    const bool honourMarker = !(argc > 2 && std::string(argv[2]) == "--ignore-marker");
    // Drops the option so that the argument counts below fit both forms: "rewrite --ignore-marker
    // 2" has argc 4, which becomes 3 with "2" in argv[2]. The mode was copied before, because
    // argv[1] is the option after the shift.
    if (!honourMarker && (mode == "rewrite" || mode == "replace")) {
        --argc;
        ++argv;
    }
    if (mode == "own") {
        return own(argc, argv);
    }
    if (mode == "manager") {
        return manager(argc > 2 && std::string(argv[2]) == "--silent");
    }
    if (mode == "rewrite" && argc == 3) {
        return rewrite(std::atoi(argv[2]), std::nullopt, honourMarker);
    }
    if (mode == "replace" && argc == 4) {
        return rewrite(std::atoi(argv[2]), std::string(argv[3]), honourMarker);
    }
    if (mode == "read" && argc == 3) {
        return read(argv[2]);
    }
    if (mode == "read" && argc == 5 && std::string(argv[2]) == "--die-after") {
        readerDiesAfter = std::stol(argv[3]);
        return read(argv[4]);
    }
    std::fprintf(stderr, "clipboard_tool: unknown mode or arguments\n");
    return 2;
}
