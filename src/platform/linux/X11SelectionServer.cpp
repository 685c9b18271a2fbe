/*
 * Answers selection requests from a table of entries that serve builds for each clipboard item.
 * request checks ownership and time, lets convert or convertMultiple write the property, then
 * sends the SelectionNotify. Data that fits one chunk is written at once; larger data becomes a
 * Transfer, which handle advances through step when the requestor deletes the property and expire
 * drops after its deadline. Entries and transfers share their bytes through shared_ptr, so
 * replacing the entries leaves running transfers intact. nextDeadline tells the caller when expire
 * is next due.
 */
#include "platform/linux/X11SelectionServer.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/linux/X11Property.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// An upper bound per property write; chunkSize lowers it when the server accepts less in one
// request.
constexpr std::size_t maxChunk = 256 * 1024;

// ISO 8859-1, the encoding of STRING: characters beyond it (and broken sequences) become '?'.
Pasteboard::Bytes latin1(const Pasteboard::Bytes& utf8) {
    // Each sequence yields one byte, so the input size is enough to reserve. C3 A9 decodes to 0xE9
    // and is kept as that byte, while the three bytes E2 82 AC decode to 0x20AC and become a
    // single '?'.
    Pasteboard::Bytes result;
    result.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        if (length == 0 || i + length > utf8.size()) {
            result.push_back(std::byte{'?'});
            ++i;
            continue;
        }
        // The shift leaves the payload bits of the lead byte: for length 2 the mask is 0x1F, so C3
        // gives 3, and a following A9 makes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(utf8[i + k]);
            valid = valid && (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Skipping just the lead byte lets decoding resume at the next one, so C3 41 becomes "?A"
        // and the letter is not lost.
        if (!valid) {
            result.push_back(std::byte{'?'});
            ++i;
            continue;
        }
        result.push_back(code < 0x100 ? static_cast<std::byte>(code) : std::byte{'?'});
        i += length;
    }
    return result;
}

// Server time is a 32-bit millisecond counter that wraps, so the order is taken from the signed
// difference. Time 5 is not before 0xFFFFFFF0, as the difference is 21; the other way round it is
// -21, which counts as before.
bool before(Time time, Time since) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(since)) <
           0;
}

}  // namespace

X11SelectionServer::X11SelectionServer(Display* display, X11ClipboardAtoms& atoms)
    : display_(display), atoms_(atoms) {}

// Replaces the whole table. Passing none leaves serving_ false, so request refuses everything, yet
// transfers already under way go on.
void X11SelectionServer::serve(const std::optional<Pasteboard::Item>& item, Time since) {
    entries_.clear();
    serving_ = item.has_value();
    since_ = since;
    if (!item) {
        return;
    }
    std::shared_ptr<const Pasteboard::Bytes> utf8;
    for (const auto& representation : *item) {
        const Atom target = atoms_.of(representation.type);
        // The first representation of a target wins; later duplicates are skipped, as are meta
        // targets, which convert answers itself.
        if (target == None || atoms_.isMeta(target) ||
            std::any_of(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.target == target; })) {
            continue;
        }
        auto data = std::make_shared<const Pasteboard::Bytes>(representation.data);
        if (target == atoms_.utf8String) {
            utf8 = data;
        }
        // TEXT is answered in an encoding of the owner's choice; the type names it.
        entries_.push_back({target, target == atoms_.text ? atoms_.utf8String : target, data});
    }
    if (!utf8) {
        return;
    }
    auto has = [&](Atom target) {
        return std::any_of(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.target == target; });
    };
    // Derived forms fill gaps and do not replace a form the item brings itself. These two share
    // the UTF-8 bytes, while STRING needs its own Latin-1 copy.
    for (Atom target : {atoms_.textPlainUtf8, atoms_.textPlain}) {
        if (!has(target)) {
            entries_.push_back({target, target, utf8});
        }
    }
    if (!has(atoms_.string)) {
        entries_.push_back(
            {atoms_.string, atoms_.string, std::make_shared<const Pasteboard::Bytes>(latin1(*utf8))});
    }
    if (!has(atoms_.text)) {
        entries_.push_back({atoms_.text, atoms_.utf8String, utf8});
    }
}

std::vector<Atom> X11SelectionServer::dataTargets() const {
    std::vector<Atom> targets;
    for (const auto& entry : entries_) {
        targets.push_back(entry.target);
    }
    return targets;
}

void X11SelectionServer::request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Clients older than the conventions name no property: the target is the property.
    const Atom property = request.property == None ? request.target : request.property;
    bool done = false;
    // A request dated before the ownership began is meant for an earlier owner and is refused;
    // CurrentTime carries no date and is accepted.
    if (serving_ && request.selection == atoms_.clipboard &&
        (request.time == CurrentTime || !before(request.time, since_))) {
        // MULTIPLE keeps its list of conversions in the named property, so without one there is
        // nothing to read.
        done = request.target == atoms_.multiple
                   ? request.property != None && convertMultiple(request.requestor, property)
                   : convert(request.requestor, request.target, property);
    }
    // The property is written before this notice goes out, because the requestor reads it on
    // arrival. None tells it that the conversion was refused.
    reply.property = done ? property : None;
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

bool X11SelectionServer::convert(Window requestor, Atom target, Atom property) {
    if (target == atoms_.targets) {
        std::vector<Atom> targets{atoms_.targets, atoms_.timestamp, atoms_.multiple};
        for (const auto& entry : entries_) {
            targets.push_back(entry.target);
        }
        X11Property::writeAtoms(display_, requestor, property, XA_ATOM, targets);
        return true;
    }
    if (target == atoms_.timestamp) {
        // Time is a long in Xlib and may take 8 bytes; X11Property::write expects format 32 items
        // packed in 4.
        const auto stamp = static_cast<std::uint32_t>(since_);
        X11Property::write(display_, requestor, property, XA_INTEGER, 32,
                           reinterpret_cast<const std::byte*>(&stamp), 4);
        return true;
    }
    auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.target == target; });
    if (entry == entries_.end()) {
        return false;
    }
    const auto& data = *entry->data;
    if (data.size() <= chunkSize()) {
        X11Property::write(display_, requestor, property, entry->type, 8, data.data(), data.size());
        return true;
    }
    // Counted before anything is written, so a refusal leaves the requestor's property untouched.
    if (transfers_.size() >= maxTransfers) {
        return false;
    }
    // The requestor's deletions of the property pace the chunks.
    XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
    // An INCR announcement carries a 32-bit size, so larger data is reported as UINT32_MAX. The
    // event mask is selected before this write, so the deletion that asks for the first chunk is
    // not missed.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
    X11Property::write(display_, requestor, property, atoms_.incr, 32,
                       reinterpret_cast<const std::byte*>(&size), 4);
    // Offset 0 means that no data has been sent yet; step writes the first chunk when the
    // announcement is deleted.
    transfers_.push_back(
        {requestor, property, entry->type, entry->data, 0, false, Clock::now() + stallLimit});
    return true;
}

bool X11SelectionServer::convertMultiple(Window requestor, Atom property) {
    auto pairs = X11Property::read(display_, requestor, property, false, 64 * 1024);
    if (!pairs || pairs->format != 32) {
        return false;
    }
    auto atoms = pairs->atoms();
    // The list holds target and property pairs; an odd atom at the end is left alone. A nested
    // MULTIPLE is refused, which rules out recursion. Failed pairs get None as their property, and
    // the list is written back so that the requestor can tell them apart.
    for (std::size_t i = 0; i + 1 < atoms.size(); i += 2) {
        if (atoms[i] == atoms_.multiple || atoms[i + 1] == None ||
            !convert(requestor, atoms[i], atoms[i + 1])) {
            atoms[i + 1] = None;  // this conversion failed
        }
    }
    X11Property::writeAtoms(display_, requestor, property, atoms_.atomPair, atoms);
    return true;
}

void X11SelectionServer::handle(const XEvent& event) {
    if (event.type == DestroyNotify) {
        // The window no longer exists, so its event mask needs no reset and forget is not called.
        const Window gone = event.xdestroywindow.window;
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == gone; });
        return;
    }
    if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete) {
        return;
    }
    for (auto transfer = transfers_.begin(); transfer != transfers_.end(); ++transfer) {
        if (transfer->requestor == event.xproperty.window && transfer->property == event.xproperty.atom) {
            step(*transfer);
            if (transfer->ended) {
                // The window is copied first because erasing destroys the transfer. forget must
                // run afterwards, or it would still find this entry and keep the event mask.
                const Window requestor = transfer->requestor;
                transfers_.erase(transfer);
                forget(requestor);
            }
            XFlush(display_);
            return;
        }
    }
}

void X11SelectionServer::step(Transfer& transfer) {
    const auto& data = *transfer.data;
    // With chunks of 256 KiB, 600 KiB goes out as 256, 256 and 88 KiB. The next deletion finds
    // nothing left, and the resulting empty write closes the transfer.
    const std::size_t size = std::min(chunkSize(), data.size() - transfer.offset);
    X11Property::write(display_, transfer.requestor, transfer.property, transfer.type, 8,
                       data.data() + transfer.offset, size);
    transfer.offset += size;
    transfer.ended = size == 0;
    transfer.deadline = Clock::now() + stallLimit;
}

void X11SelectionServer::expire(Clock::time_point now) {
    std::vector<Window> dropped;
    std::erase_if(transfers_, [&](const Transfer& t) {
        if (t.deadline > now) {
            return false;
        }
        dropped.push_back(t.requestor);
        return true;
    });
    // Runs after the erasure, since forget looks for transfers that remain. A window listed twice
    // merely has its mask cleared again.
    for (Window requestor : dropped) {
        forget(requestor);
    }
    if (!dropped.empty()) {
        XFlush(display_);
    }
}

std::optional<X11SelectionServer::Clock::time_point> X11SelectionServer::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& transfer : transfers_) {
        if (!next || transfer.deadline < *next) {
            next = transfer.deadline;
        }
    }
    return next;
}

void X11SelectionServer::forget(Window requestor) {
    // Several transfers may share one requestor window, so its events stay selected until the last
    // of them is gone.
    if (std::none_of(transfers_.begin(), transfers_.end(),
                     [&](const Transfer& t) { return t.requestor == requestor; })) {
        XSelectInput(display_, requestor, NoEventMask);
    }
}

std::size_t X11SelectionServer::chunkSize() const {
    // Both limits count units of 4 bytes, and the extended one is 0 when the server lacks big
    // requests. A limit of 65535 units gives 262140 - 1024 = 261116 bytes, slightly below
    // maxChunk.
    const long extended = XExtendedMaxRequestSize(display_);
    const long units = extended > 0 ? extended : XMaxRequestSize(display_);
    // Room for the request's own header.
    const auto bytes = static_cast<std::size_t>(units) * 4 - 1024;
    return std::min(maxChunk, bytes);
}

}  // namespace tolva::platform::linuxdesktop
