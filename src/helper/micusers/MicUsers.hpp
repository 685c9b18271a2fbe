#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "helper/ipc/MicUser.hpp"

namespace tolva::helper::micusers {

// Turns the processes that run audio input into the applications a user would recognise: each process is
// attributed to the outermost application bundle it lives in, else to the application responsible for it,
// else described by what it says about itself. The application's own processes are left out.
class MicUsers {
  public:
    // One process that runs audio input, as the audio system and the process table describe it.
    struct InputProcess {
        std::int32_t pid = 0;
        std::optional<std::string> bundleId = std::nullopt;
        std::optional<std::string> executablePath = std::nullopt;
        // The process responsible for this one, when that is another process.
        std::optional<std::int32_t> responsiblePid = std::nullopt;

        bool operator==(const InputProcess&) const = default;
    };

    // The two questions resolution asks about the running applications. A function left unset knows no
    // application.
    struct Lookup {
        std::function<std::optional<ipc::MicUser>(const std::string& bundlePath)> appAtBundlePath;
        std::function<std::optional<ipc::MicUser>(std::int32_t pid)> appWithPid;
    };

    // One entry per application (the first process of an application decides its entry), none whose pid
    // is in `excluded`, sorted by lower-cased name and then by pid.
    static std::vector<ipc::MicUser> resolve(const std::vector<InputProcess>& processes,
                                             const std::set<std::int32_t>& excluded, const Lookup& lookup);

    // The path of the outermost ".app" bundle (any case) on `path`, always starting with "/"; absent when
    // no component is a bundle. Empty, repeated and trailing separators are ignored.
    static std::optional<std::string> outermostAppPath(std::string_view path);
};

}  // namespace tolva::helper::micusers
