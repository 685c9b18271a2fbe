#pragma once

#include <memory>
#include <optional>

#include "platform/EventTap.hpp"

namespace tolva::fakes {

// Taps that the test feeds by hand. At most one tap is live at a time (the newest).
class FakeEventTaps final : public platform::EventTaps {
  public:
    bool available = true;  // false: create fails, as without permission or display
    int created = 0;

    std::unique_ptr<platform::EventTapPort> create(Callback callback) override;

    // Whether a tap exists and is enabled; events reach it only then.
    bool installed() const { return live_ != nullptr; }
    bool enabled() const;
    // Delivers an event to the live tap, if any.
    void emit(const platform::TapEvent& event);
    // The system switches the live tap off and tells it so with a notice of `type`.
    void disableBySystem(std::uint32_t type);
    // The live tap stops for good, as when its display goes away, and says so with a `lost` notice.
    void kill();

  private:
    class Port;
    Port* live_ = nullptr;
};

}  // namespace tolva::fakes
