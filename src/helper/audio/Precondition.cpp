/*
 * Writes the message before calling `abort`, which runs no destructors or exit handlers on the way
 * down.
 */
#include "helper/audio/Precondition.hpp"

#include <cstdio>
#include <cstdlib>

namespace tolva::helper::audio {

void preconditionFailed(const char* what) {
    std::fprintf(stderr, "[tolva-helper] error: precondition failed: %s\n", what);
    std::abort();
}

}  // namespace tolva::helper::audio
