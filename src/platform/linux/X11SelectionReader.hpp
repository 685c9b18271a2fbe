#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Pasteboard.hpp"
#include "platform/linux/X11ClipboardAtoms.hpp"

namespace tolva::platform::linuxdesktop {

// One read of another client's CLIPBOARD content, driven by the events of a window of its own (so that
// the answers of an abandoned read can never be taken for those of a later one). Either the whole item
// (TARGETS, then each data target in the owner's order, one at a time, INCR transfers included) or only
// the plain text (UTF8_STRING, else text/plain;charset=utf-8). It ends when everything has arrived, or
// at its deadline or when the size cap is reached with what has arrived by then. Confined to the
// clipboard's thread; `start` and `handle` make round trips, which answer at once.
class X11SelectionReader {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Want { item, plainText };

    X11SelectionReader(Display* display, X11ClipboardAtoms& atoms, Want want, Clock::time_point deadline,
                       std::size_t cap);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    void start();
    // An event of the reader's window; ignored when it is not one.
    void handle(const XEvent& event);
    // Ends the read when its deadline has passed.
    void expire(Clock::time_point now);

    Window window() const { return window_; }
    bool finished() const { return finished_; }
    Clock::time_point deadline() const { return deadline_; }
    // What arrived: no items when nobody owns the clipboard, else one item.
    std::vector<Pasteboard::Item> items() const;
    std::optional<std::string> plainText() const;

  private:
    void convert(Atom target);
    void targetsArrived(const std::optional<std::vector<Atom>>& targets);
    void arrived(const std::vector<std::byte>& data);
    void next();
    // The target asked for did not come: TARGETS leaves the item empty, a data target is left out.
    void unreadable();
    void finish();
    Atom property(std::size_t index);

    Display* display_;
    X11ClipboardAtoms& atoms_;
    const Want want_;
    const Clock::time_point deadline_;
    const std::size_t cap_;
    Window window_ = None;

    bool owned_ = false;
    bool finished_ = false;
    std::vector<Atom> targets_;  // the data targets to read, in order
    std::vector<std::string> names_;
    std::size_t index_ = 0;     // the target being read
    Atom target_ = None;        // the target asked for now, TARGETS first
    Atom property_ = None;      // where its answer goes
    bool incremental_ = false;  // the answer comes in INCR chunks
    std::vector<std::byte> chunks_;
    std::size_t total_ = 0;
    Pasteboard::Item item_;
    std::optional<std::string> text_;
};

}  // namespace tolva::platform::linuxdesktop
