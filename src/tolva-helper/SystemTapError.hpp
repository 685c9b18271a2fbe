#pragma once

#include <string>

namespace tolva::app {

// Why a system tap could not be made, with a message for the host.
struct SystemTapError {
    enum class Kind {
        denied,  // the system refused to let this process record what it plays
        failed,  // anything else
    };
    Kind kind = Kind::failed;
    std::string message;

    bool operator==(const SystemTapError&) const = default;
};

}  // namespace tolva::app
