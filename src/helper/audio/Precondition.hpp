#pragma once

namespace tolva::helper::audio {

// Reports a broken caller contract on standard error and aborts. Used for programming errors that callers
// are required to rule out first, so that they stop the process instead of running into undefined behaviour.
[[noreturn]] void preconditionFailed(const char* what);

inline void precondition(bool holds, const char* what) {
    if (!holds) {
        preconditionFailed(what);
    }
}

}  // namespace tolva::helper::audio
