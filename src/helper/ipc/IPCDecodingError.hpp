#pragma once

#include <string>

namespace tolva::helper::ipc {

// Why a line could not be decoded; its textual form is `description`.
struct IPCDecodingError {
    std::string description;

    bool operator==(const IPCDecodingError&) const = default;
};

}  // namespace tolva::helper::ipc
