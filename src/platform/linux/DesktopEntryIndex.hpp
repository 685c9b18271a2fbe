#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/DesktopEntry.hpp"

namespace tolva::platform::linuxdesktop {

// The desktop entries of the applications/ folders of the XDG data directories, by desktop-file id (the
// path below applications/ with "/" turned into "-", without ".desktop") and by StartupWMClass. Where two
// folders have an entry of the same id, the earlier folder wins, as for every XDG lookup.
//
// The index is read once and then re-read only when a folder it read (or one that was missing) has
// changed: every lookup starts with one stat per folder, a few microseconds, so an application installed
// or removed is seen at the next lookup. An entry edited in place without its folder changing is not.
// Not thread-safe: its owner serialises the calls.
class DesktopEntryIndex {
  public:
    struct Found {
        std::string id;
        DesktopEntry entry;
    };

    // `applicationDirectories` in order of precedence, e.g. `standardDirectories()`.
    explicit DesktopEntryIndex(std::vector<std::string> applicationDirectories);

    // $XDG_DATA_HOME/applications (~/.local/share/applications), then each $XDG_DATA_DIRS entry's
    // applications (/usr/local/share:/usr/share when unset).
    static std::vector<std::string> standardDirectories();

    std::optional<Found> byId(std::string_view id);
    // The entry whose StartupWMClass is `windowClass`, compared without regard to ASCII case.
    std::optional<Found> byStartupWMClass(std::string_view windowClass);
    // The entry of the desktop file at `path` (a launch hint): indexed under its id when it lies in one of
    // the folders, else read from the file and given its file name as id.
    std::optional<Found> byPath(const std::string& path);

    // Bumped whenever the index is re-read, so that what was derived from it can be recomputed.
    std::uint64_t generation();

  private:
    struct Folder {
        std::string path;
        bool exists = false;
        timespec modified{};
    };

    void refreshIfChanged();
    void read();
    void readFolder(const std::string& folder, std::string_view idPrefix);
    std::optional<std::string> idOfPath(const std::string& path) const;

    const std::vector<std::string> roots_;
    std::vector<Folder> folders_;  // every folder read, the roots first
    std::map<std::string, std::optional<DesktopEntry>, std::less<>> entries_;  // none: hidden there
    std::map<std::string, std::string, std::less<>> byWMClass_;                // lower-cased class -> id
    std::uint64_t generation_ = 0;
    bool read_ = false;
};

}  // namespace tolva::platform::linuxdesktop
