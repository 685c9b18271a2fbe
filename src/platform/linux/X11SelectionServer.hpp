#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Pasteboard.hpp"
#include "platform/linux/X11ClipboardAtoms.hpp"

namespace tolva::platform::linuxdesktop {

// Serves the helper's CLIPBOARD content to other clients while the helper owns it: TARGETS, TIMESTAMP,
// MULTIPLE and every type of the item verbatim, plus the text forms derived from its UTF8_STRING. Data
// larger than one chunk goes through INCR; several transfers run at once, each keeps the data it started
// with (a later write does not cut it short), and one whose requestor vanishes or stalls is dropped after
// a bounded wait. Confined to the clipboard's thread; nothing here waits on the server except MULTIPLE,
// whose request list is read in a round trip.
class X11SelectionServer {
  public:
    using Clock = std::chrono::steady_clock;
    // A requestor that leaves a chunk unread this long has gone.
    static constexpr std::chrono::seconds stallLimit{5};
    static constexpr std::size_t maxTransfers = 32;

    X11SelectionServer(Display* display, X11ClipboardAtoms& atoms);

    // The content to serve, owned since `since` (the server time of the ownership); none drops it.
    void serve(const std::optional<Pasteboard::Item>& item, Time since);
    bool serving() const { return serving_; }
    // The data targets of the content, for a clipboard manager.
    std::vector<Atom> dataTargets() const;

    void request(const XSelectionRequestEvent& request);
    // Property and structure notices of requestor windows.
    void handle(const XEvent& event);
    void expire(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;
    std::size_t transfers() const { return transfers_.size(); }

  private:
    struct Entry {
        Atom target;
        Atom type;
        std::shared_ptr<const Pasteboard::Bytes> data;
    };
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const Pasteboard::Bytes> data;
        std::size_t offset = 0;
        bool ended = false;  // the closing empty chunk is written
        Clock::time_point deadline;
    };

    // Puts `target` into `property` of `requestor`; false when it cannot.
    bool convert(Window requestor, Atom target, Atom property);
    bool convertMultiple(Window requestor, Atom property);
    void step(Transfer& transfer);
    void forget(Window requestor);
    std::size_t chunkSize() const;

    Display* display_;
    X11ClipboardAtoms& atoms_;
    bool serving_ = false;
    Time since_ = CurrentTime;
    std::vector<Entry> entries_;
    std::list<Transfer> transfers_;
};

}  // namespace tolva::platform::linuxdesktop
