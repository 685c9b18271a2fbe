/*
 * Hands out sound objects that log their name on play and count themselves in `alive` from
 * construction to destruction, so the player must outlive them.
 */
#include "fakes/FakeSoundPlayer.hpp"

namespace tolva::fakes {

namespace {

class FakeSound final : public platform::SystemSound {
  public:
    FakeSound(FakeSoundPlayer& player, std::string name) : player_(player), name_(std::move(name)) {
        ++player_.alive;
    }
    ~FakeSound() override { --player_.alive; }
    void play() override { player_.played.push_back(name_); }

  private:
    FakeSoundPlayer& player_;
    std::string name_;
};

}  // namespace

std::unique_ptr<platform::SystemSound> FakeSoundPlayer::soundNamed(std::string_view name) {
    // The set's transparent comparator allows a look-up by string_view without building a string.
    if (available.find(name) == available.end()) {
        return nullptr;
    }
    return std::make_unique<FakeSound>(*this, std::string(name));
}

}  // namespace tolva::fakes
