#pragma once

#include <cstdio>
#include <string>

namespace tolva::integration {

// Starts `command` through the shell in the background, its standard streams on /dev/null, and returns its
// pid (0 when it could not be started). The shell that starts it exits at once, so the command is not a
// child of the caller.
inline int startDetached(const std::string& command) {
    FILE* shell = ::popen((command + " >/dev/null 2>&1 </dev/null & echo $!").c_str(), "r");
    int pid = 0;
    if (shell == nullptr || std::fscanf(shell, "%d", &pid) != 1) {
        pid = 0;
    }
    if (shell != nullptr) {
        ::pclose(shell);
    }
    return pid;
}

}  // namespace tolva::integration
