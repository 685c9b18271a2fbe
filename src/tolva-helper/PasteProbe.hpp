#pragma once

namespace tolva::app {

// Whether the keyboard monitor has seen the V key-down of the helper's own paste chord since the paste
// keystrokes last cleared it. One per process, shared by the monitor and the keystrokes. Main thread only.
struct PasteProbe {
    bool vSeen = false;
};

}  // namespace tolva::app
