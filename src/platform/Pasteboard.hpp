#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolva::platform {

// The general clipboard of the user's session. Its content is a list of items; each item holds its data
// under one or more types (X selection targets on Linux), in the item's own order. The change count goes up
// on every change of owner or content, whoever makes it: it is the only way to notice other writers.
//
// Main thread only, and nothing here blocks it: reading another application's content is asynchronous (its
// answer comes within 250 ms in all, as a task on the main thread; what has not arrived by then is treated as
// absent), and the change count and our own writes never wait: the backend keeps the count current from its
// notices and counts its own changes as it makes them.
class Pasteboard {
  public:
    using Bytes = std::vector<std::byte>;

    // The data of an item under one type, verbatim.
    struct Representation {
        std::string type;
        Bytes data;
        bool operator==(const Representation&) const = default;
    };

    // One item: its representations in the item's own order.
    using Item = std::vector<Representation>;

    virtual ~Pasteboard() = default;

    // The type under which an item holds plain text, as UTF-8.
    virtual std::string plainTextType() const = 0;
    // The representation that marks an item as transient, so that clipboard-history tools do not record it:
    // a type and the data stored under it.
    virtual std::string transientType() const = 0;
    virtual Bytes transientData() const = 0;

    // Reads the current items in order and hands them to `done`, on the main thread, at once or later.
    // Every type an item declares is tried; a type whose data cannot be read is left out, and an item none
    // of whose types could be read appears as an empty item. No items when the clipboard is empty or has no
    // reachable owner.
    virtual void readItems(std::function<void(std::vector<Item>)> done) = 0;
    // Empties the clipboard and takes ownership of it; increases the change count.
    virtual void clear() = 0;
    // Puts `items` on the clipboard in one change, after `clear`; the change count may go up again.
    virtual void write(std::vector<Item> items) = 0;
    // The current change count.
    virtual std::int64_t changeCount() = 0;
    // Reads the plain-text content (the first item's data under `plainTextType`) and hands it to `done`, on
    // the main thread, at once or later; none when there is no such content.
    virtual void readPlainText(std::function<void(std::optional<std::string>)> done) = 0;
    // What became of the helper's clipboard content at exit.
    enum class HandOff {
        nothingHeld,  // the clipboard was not the helper's
        handedOver,   // a clipboard manager took a copy
        noManager,    // none runs: the content goes with the helper
        failed,       // a manager runs but took no copy within the bound
    };
    // At exit: hands what the helper has on the clipboard to a clipboard manager, if one runs, so that the
    // user's content outlives the helper. Returns within `bound`.
    virtual HandOff handOff(std::chrono::milliseconds bound) {
        (void)bound;
        return HandOff::nothingHeld;
    }
};

}  // namespace tolva::platform
