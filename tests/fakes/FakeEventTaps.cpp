/*
 * Stands in for the system's event taps: the port handed to the caller owns the callback, while
 * the factory keeps a bare pointer to the newest port and feeds it events. A port clears that
 * pointer when destroyed, so the factory must outlive its ports.
 */
#include "fakes/FakeEventTaps.hpp"

namespace tolva::fakes {

class FakeEventTaps::Port final : public platform::EventTapPort {
  public:
    Port(FakeEventTaps& owner, Callback callback) : owner_(owner), callback_(std::move(callback)) {}
    ~Port() override {
        // An older port may go away after a newer one was created; it must not unhook its
        // successor.
        if (owner_.live_ == this) {
            owner_.live_ = nullptr;
        }
    }
    void enable(bool on) override { enabled_ = on; }
    bool alive() const override { return alive_; }

    FakeEventTaps& owner_;
    Callback callback_;
    bool enabled_ = false;
    bool alive_ = true;
};

std::unique_ptr<platform::EventTapPort> FakeEventTaps::create(Callback callback) {
    if (!available) {
        return nullptr;
    }
    ++created;
    auto port = std::make_unique<Port>(*this, std::move(callback));
    live_ = port.get();
    return port;
}

bool FakeEventTaps::enabled() const {
    return live_ != nullptr && live_->enabled_ && live_->alive_;
}

void FakeEventTaps::emit(const platform::TapEvent& event) {
    if (enabled()) {
        // Runs a copy, because the callback may destroy the port and with it the stored function.
        auto callback = live_->callback_;
        callback(event);
    }
}

void FakeEventTaps::disableBySystem(std::uint32_t type) {
    if (live_ != nullptr) {
        // Switched off before the notice, so a callback that enables the port again has the last
        // word.
        live_->enabled_ = false;
        platform::TapEvent notice;
        notice.type = type;
        auto callback = live_->callback_;
        callback(notice);
    }
}

void FakeEventTaps::kill() {
    if (live_ != nullptr && live_->alive_) {
        live_->alive_ = false;
        platform::TapEvent notice;
        notice.type = platform::TapEvent::lost;
        auto callback = live_->callback_;
        callback(notice);
    }
}

}  // namespace tolva::fakes
