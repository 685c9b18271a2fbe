#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/Accessibility.hpp"
#include "platform/Workspace.hpp"

namespace tolva::app {

// Switches on the accessibility tree of Chromium-family browsers and Electron applications, which build
// it only when asked. Each process is tried once: its pid is remembered whether or not the attempt worked,
// and a pid reused by a later process is not tried again. Main thread only.
//
// An application is an Electron application when the directory of its executable (its bundle path) holds
// what an Electron build ships beside the executable: the application itself as "resources/app.asar" or
// "resources/app", together with the Chromium runtime's "v8_context_snapshot.bin" or
// "LICENSES.chromium.html". A Chromium browser has the runtime files but no "resources/app*"; an
// application that merely bundles an asar archive has no Chromium runtime beside it.
class WebAccessibility {
  public:
    // Whether a file or directory exists at a path.
    using PathExists = std::function<bool(const std::string& path)>;

    WebAccessibility(platform::Accessibility& accessibility, std::int32_t ownPid,
                     PathExists exists = fileSystemHasPath);

    // Asks the application (given by its application element) to build its tree, unless it is absent,
    // the helper itself, already tried, or neither a Chromium-family browser nor an Electron application.
    void enable(const std::optional<platform::RunningApplication>& app,
                const platform::AXElementRef& appElement);

    bool isElectron(const platform::RunningApplication& app) const;

    static bool fileSystemHasPath(const std::string& path);

  private:
    platform::Accessibility& accessibility_;
    const std::int32_t ownPid_;
    PathExists exists_;
    std::set<std::int32_t> enabled_;
};

}  // namespace tolva::app
