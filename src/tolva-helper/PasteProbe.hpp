#pragma once

namespace tolva::app {

// Whether the keyboard monitor has seen the V key-down of the helper's own paste chord since the paster
// last cleared it. Main thread only.
struct PasteProbe {
    static inline bool vSeen = false;
};

}  // namespace tolva::app
