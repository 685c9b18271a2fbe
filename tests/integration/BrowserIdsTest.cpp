// Browser identifiers checked against what is installed rather than against a copy of the table: every
// web browser whose desktop entry this machine's package database ships is recognised under that entry's
// id, with the engine its package is built on.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helper/context/BrowserKind.hpp"

namespace tolva::integration {
namespace {

using helper::context::BrowserKind;

// The desktop-entry ids (file names without ".desktop") that a Debian package installs, none when the
// package is not installed.
std::vector<std::string> desktopEntriesOf(const std::string& package) {
    std::vector<std::string> ids;
    std::unique_ptr<FILE, int (*)(FILE*)> listing(popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r"),
                                                  pclose);
    std::array<char, 4096> line{};
    while (listing && fgets(line.data(), line.size(), listing.get()) != nullptr) {
        std::filesystem::path path(std::string(line.data()).substr(0, std::string(line.data()).find('\n')));
        if (path.extension() == ".desktop" && path.parent_path().filename() == "applications") {
            ids.push_back(path.stem().string());
        }
    }
    return ids;
}

TEST(BrowserIds, InstalledBrowsersAreRecognisedByTheirDesktopEntry) {
    // Debian's browser packages and the engine each is built on.
    const std::pair<const char*, BrowserKind> packages[] = {
        {"chromium", BrowserKind::chromium},
        {"firefox-esr", BrowserKind::firefox},
        {"firefox", BrowserKind::firefox},
    };
    int checked = 0;
    for (const auto& [package, kind] : packages) {
        for (const auto& id : desktopEntriesOf(package)) {
            EXPECT_EQ(BrowserKind::from(id), kind) << package << ": " << id;
            ++checked;
        }
    }
    if (checked == 0) {
        GTEST_SKIP() << "no browser package installed (scripts/install-deps installs chromium)";
    }
}

}  // namespace
}  // namespace tolva::integration
