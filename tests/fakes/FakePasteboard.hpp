#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/ManualClock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::fakes {

// A clipboard in memory. `clear` increases the change count, `write` replaces the items and leaves it;
// every write call is recorded. Other applications' writes are scripted: each acts just before a given
// poll of a settle loop (polls 25 ms apart) and increases the change count once.
class FakePasteboard final : public platform::Pasteboard {
  public:
    // What another application does to the clipboard.
    enum class Writer {
        sameText,   // stores the current plain text again, as its own item without the transient marker
        otherText,  // replaces the content by other plain text
        emptied,    // takes the clipboard and offers nothing
    };

    explicit FakePasteboard(ManualClock& clock) : clock_(clock) {}

    std::vector<Item> content;
    std::int64_t count = 100;
    int clears = 0;
    std::vector<std::vector<Item>> writes;  // the items of every write call, in order

    // Reads answer after `delay` on `runner` instead of at once, as a clipboard owner in another process
    // would.
    void answerLater(platform::TaskRunner& runner, std::chrono::milliseconds delay) {
        answerRunner_ = &runner;
        answerDelay_ = delay;
    }

    static Bytes bytes(const std::string& text);
    // One item holding `text` as plain text.
    static Item textItem(const std::string& text);

    // Makes `writer` act after poll `poll - 1` and before poll `poll` (counted from 0) of a settle loop
    // that starts now.
    void interfereAtPoll(int poll, Writer writer);
    void act(Writer writer);

    std::string plainTextType() const override { return "fake/plain-text"; }
    std::string transientType() const override { return "fake/transient"; }
    Bytes transientData() const override { return bytes("yes"); }

    void readItems(std::function<void(std::vector<Item>)> done) override;
    void clear() override;
    void write(std::vector<Item> items) override;
    std::int64_t changeCount() override;
    void readPlainText(std::function<void(std::optional<std::string>)> done) override;

  private:
    void actDue();
    std::optional<std::string> firstText() const;

    template <class T>
    void answer(std::function<void(T)> done, T value);

    ManualClock& clock_;
    platform::TaskRunner* answerRunner_ = nullptr;
    std::chrono::milliseconds answerDelay_{0};
    std::multimap<std::chrono::nanoseconds, Writer> script_;
    int others_ = 0;
};

}  // namespace tolva::fakes
