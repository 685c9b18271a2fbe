#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/SoundPlayer.hpp"

namespace tolva::fakes {

// Knows the sounds named in `available`; records every sound played, by name.
class FakeSoundPlayer final : public platform::SoundPlayer {
  public:
    std::set<std::string, std::less<>> available{"Tink", "Pop", "Basso"};
    std::vector<std::string> played;
    int alive = 0;  // sound objects not yet released

    std::unique_ptr<platform::SystemSound> soundNamed(std::string_view name) override;
};

}  // namespace tolva::fakes
