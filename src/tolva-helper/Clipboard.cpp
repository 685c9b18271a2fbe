/*
 * Puts text on the clipboard for a while and watches over it by the pasteboard's change count. The
 * calls build on each other: snapshot() before setText() overwrites the content, settle() with the
 * count that setText() returned, and restore() with the snapshot at the end. settle() also writes
 * through setText() when it has to put the text back.
 */
#include "tolva-helper/Clipboard.hpp"

#include <cstring>

namespace tolva::app {

namespace {

platform::Pasteboard::Bytes bytesOf(const std::string& text) {
    platform::Pasteboard::Bytes bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

}  // namespace

platform::Async<Clipboard::Snapshot> Clipboard::snapshot() {
    co_return co_await platform::answer<Snapshot>(
        [this](std::function<void(Snapshot)> done) { pasteboard_.readItems(std::move(done)); });
}

std::int64_t Clipboard::setText(const std::string& text, bool transient) {
    pasteboard_.clear();
    platform::Pasteboard::Item item{{pasteboard_.plainTextType(), bytesOf(text)}};
    if (transient) {
        item.push_back({pasteboard_.transientType(), pasteboard_.transientData()});
    }
    pasteboard_.write({std::move(item)});
    return pasteboard_.changeCount();
}

// The text is taken by value because the coroutine uses it after pauses, when a caller's string
// could be gone.
platform::Async<Clipboard::Settled> Clipboard::settle(std::string text, std::int64_t change) {
    std::int64_t current = change;  // the count believed to be ours
    int rewrites = 0;
    int quietFrom = 0;  // the poll from which quiet polls are counted
    const int last = maxPolls - 1;
    std::int64_t finished = change;
    for (int i = 0;; ++i) {
        // A pause that ends early counts as a full one: only the order of the polls matters.
        co_await platform::sleep(main_, pollInterval);
        const std::int64_t now = pasteboard_.changeCount();
        if (now == current) {
            // With quietPolls at 3, an undisturbed text ends the wait at i = 2; a disturbance at i
            // = 1 sets quietFrom to 2, and the end moves to i = 4.
            if (i == last || i == quietFrom + quietPolls - 1) {
                finished = current;
                break;
            }
            continue;
        }
        const auto plain = co_await platform::answer<std::optional<std::string>>(
            [this](std::function<void(std::optional<std::string>)> done) {
                pasteboard_.readPlainText(std::move(done));
            });
        std::int64_t fresh = 0;
        if (plain && *plain == text) {
            fresh = pasteboard_.changeCount();  // touched, not taken: the text is still what pastes
        } else {
            // Nothing is written on this way out, so the foreign content stays on the clipboard.
            if (rewrites == maxRewrites) {
                co_return Settled{current, "replaced"};
            }
            ++rewrites;
            fresh = setText(text, true);
        }
        // A disturbance on the last poll is still dealt with, but no quiet polls follow it.
        if (i == last) {
            finished = fresh;
            break;
        }
        current = fresh;
        quietFrom = i + 1;
    }
    if (rewrites > 0) {
        co_return Settled{finished, "rewritten" + std::to_string(rewrites)};
    }
    co_return Settled{finished, finished == change ? "stable" : "touched"};
}

void Clipboard::restore(const Snapshot& snapshot) {
    pasteboard_.clear();
    if (!snapshot.empty()) {
        pasteboard_.write(snapshot);
    }
}

}  // namespace tolva::app
