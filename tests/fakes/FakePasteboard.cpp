/*
 * Holds the clipboard's items and change count in memory and plays the scripted writes of other
 * applications. Nothing runs on a timer: each access made through the Pasteboard interface first
 * carries out the writes that have fallen due on the manual clock, then does its own work. Reads
 * answer at once or through the runner given to `answerLater`.
 */
#include "fakes/FakePasteboard.hpp"

#include <cstring>

#include "tolva-helper/Clipboard.hpp"

namespace tolva::fakes {

platform::Pasteboard::Bytes FakePasteboard::bytes(const std::string& text) {
    Bytes data(text.size());
    std::memcpy(data.data(), text.data(), text.size());
    return data;
}

platform::Pasteboard::Item FakePasteboard::textItem(const std::string& text) {
    return {{"fake/plain-text", bytes(text)}};
}

// With polls 25 ms apart, poll 2 gives start + 51 ms: after poll 1 at 50 ms and before poll 2 at
// 75 ms.
void FakePasteboard::interfereAtPoll(int poll, Writer writer) {
    // Poll k reads at start + (k + 1) * interval; acting 1 ms after poll k - 1 falls in the pause before it.
    script_.emplace(clock_.monotonic() + poll * app::Clipboard::pollInterval + std::chrono::milliseconds(1),
                    writer);
}

void FakePasteboard::act(Writer writer) {
    ++count;
    switch (writer) {
        case Writer::sameText:
            // The old text is read before the assignment replaces it; without plain text the new
            // item holds an empty string.
            content = {textItem(firstText().value_or(""))};
            break;
        case Writer::otherText:
            content = {textItem("other " + std::to_string(++others_))};
            break;
        case Writer::emptied:
            content.clear();
            break;
    }
}

void FakePasteboard::actDue() {
    while (!script_.empty() && script_.begin()->first <= clock_.monotonic()) {
        auto writer = script_.begin()->second;
        // Removed before it acts, so each scripted write happens once.
        script_.erase(script_.begin());
        act(writer);
    }
}

template <class T>
void FakePasteboard::answer(std::function<void(T)> done, T value) {
    if (answerRunner_ == nullptr) {
        done(std::move(value));
        return;
    }
    answerRunner_->postDelayed(answerDelay_, [done = std::move(done), value = std::move(value)]() mutable {
        done(std::move(value));
    });
}

void FakePasteboard::readItems(std::function<void(std::vector<Item>)> done) {
    actDue();
    // `content` is copied here, so a delayed answer shows the clipboard as it was at the call, not
    // at delivery.
    answer(std::move(done), content);
}

void FakePasteboard::clear() {
    actDue();
    ++clears;
    ++count;
    content.clear();
}

void FakePasteboard::write(std::vector<Item> items) {
    actDue();
    writes.push_back(items);
    content = std::move(items);
}

std::int64_t FakePasteboard::changeCount() {
    actDue();
    return count;
}

void FakePasteboard::readPlainText(std::function<void(std::optional<std::string>)> done) {
    actDue();
    answer(std::move(done), firstText());
}

std::optional<std::string> FakePasteboard::firstText() const {
    if (content.empty()) {
        return std::nullopt;
    }
    // Looks in the first item alone; plain text in later items is not found.
    for (const auto& representation : content.front()) {
        if (representation.type == plainTextType()) {
            return std::string(reinterpret_cast<const char*>(representation.data.data()),
                               representation.data.size());
        }
    }
    return std::nullopt;
}

}  // namespace tolva::fakes
