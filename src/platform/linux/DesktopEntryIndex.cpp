/*
 * Desktop files are scanned into two maps, one from id to entry and one from lower-cased window
 * class to id, and lookups are answered from them. A lookup first runs refreshIfChanged, which
 * compares the recorded folders with the disk and calls read when one differs. read empties both
 * maps and walks the roots in order through the recursive readFolder, which keeps the first file
 * it meets for an id.
 */
#include "platform/linux/DesktopEntryIndex.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/linux/FileText.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

constexpr std::string_view suffix = ".desktop";

// Folds ASCII letters alone, whatever the C locale, so UTF-8 sequences pass unchanged. Keys of
// byWMClass_ and the classes looked up in it must both go through here to match.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::string> applicationDirectories)
    : roots_(std::move(applicationDirectories)) {}

std::vector<std::string> DesktopEntryIndex::standardDirectories() {
    std::vector<std::string> directories;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != '\0') {
        directories.push_back(std::string(dataHome) + "/applications");
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        directories.push_back(std::string(home) + "/.local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs =
        dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    // Empty parts are skipped: "/a::/b" gives /a/applications and /b/applications. At the last
    // part find returns npos, so substr takes the rest and the view is then emptied to end the
    // loop.
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            directories.push_back(std::string(dir) + "/applications");
        }
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
    return directories;
}

std::optional<DesktopEntryIndex::Found> DesktopEntryIndex::byId(std::string_view id) {
    refreshIfChanged();
    // A stored none means that a file claims the id but yields no entry; it is reported as not
    // found.
    if (auto found = entries_.find(id); found != entries_.end() && found->second) {
        return Found{found->first, *found->second};
    }
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Found> DesktopEntryIndex::byStartupWMClass(std::string_view windowClass) {
    refreshIfChanged();
    if (auto found = byWMClass_.find(lowered(windowClass)); found != byWMClass_.end()) {
        return byId(found->second);
    }
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Found> DesktopEntryIndex::byPath(const std::string& path) {
    refreshIfChanged();
    // The index is asked first, so a path in a later root can return an earlier root's entry of
    // the same id.
    if (auto id = idOfPath(path)) {
        if (auto found = byId(*id)) {
            return found;
        }
    }
    if (!path.ends_with(suffix)) {
        return std::nullopt;
    }
    auto text = fileText(path);
    auto entry = text ? DesktopEntry::parse(*text) : std::nullopt;
    if (!entry) {
        return std::nullopt;
    }
    auto name = path.substr(path.rfind('/') + 1);
    name.resize(name.size() - suffix.size());
    return Found{std::move(name), std::move(*entry)};
}

std::uint64_t DesktopEntryIndex::generation() {
    refreshIfChanged();
    return generation_;
}

void DesktopEntryIndex::refreshIfChanged() {
    bool changed = !read_;
    for (const auto& folder : folders_) {
        if (changed) {
            break;
        }
        struct stat status {};
        const bool exists = ::stat(folder.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        // A folder's modification time moves when a name in it is added, removed or renamed. A
        // change inside a subfolder does not touch the parent, which is why subfolders have
        // records of their own.
        changed = exists != folder.exists || (exists && !sameTime(status.st_mtim, folder.modified));
    }
    if (changed) {
        read();
    }
}

void DesktopEntryIndex::read() {
    folders_.clear();
    entries_.clear();
    byWMClass_.clear();
    for (const auto& root : roots_) {
        readFolder(root, "");
    }
    read_ = true;
    ++generation_;
}

void DesktopEntryIndex::readFolder(const std::string& folder, std::string_view idPrefix) {
    Folder record{folder};
    struct stat status {};
    // The time is taken before the listing, so that a file added during the reading normally
    // leaves a newer time on disk and causes another read at the next lookup. A missing folder is
    // recorded too, which lets its appearance be noticed.
    record.exists = ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    record.modified = status.st_mtim;
    folders_.push_back(record);
    DIR* directory = record.exists ? ::opendir(folder.c_str()) : nullptr;
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* item = ::readdir(directory)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat itemStatus {};
        if (::stat(path.c_str(), &itemStatus) != 0) {
            continue;
        }
        if (S_ISDIR(itemStatus.st_mode)) {
            subfolders.push_back(name);
            continue;
        }
        if (!name.ends_with(suffix) || name.size() == suffix.size()) {
            continue;
        }
        std::string id = std::string(idPrefix) + name.substr(0, name.size() - suffix.size());
        if (entries_.contains(id)) {
            continue;  // an earlier folder has it
        }
        auto text = fileText(path);
        auto entry = text ? DesktopEntry::parse(*text) : std::nullopt;
        // An entry that is hidden or not an application still hides the same id in later folders.
        if (entry && entry->startupWMClass) {
            byWMClass_.emplace(lowered(*entry->startupWMClass), id);
        }
        entries_.emplace(std::move(id), std::move(entry));
    }
    ::closedir(directory);
    // Sorting makes id clashes between subfolders independent of readdir's order: a/b-c.desktop
    // and a-b/c.desktop both have the id a-b-c, and folder a is read first.
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& subfolder : subfolders) {
        readFolder(folder + "/" + subfolder, std::string(idPrefix) + subfolder + "-");
    }
}

std::optional<std::string> DesktopEntryIndex::idOfPath(const std::string& path) const {
    if (!path.ends_with(suffix)) {
        return std::nullopt;
    }
    for (const auto& root : roots_) {
        if (path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/') {
            // With root /usr/share/applications (23 characters) and path
            // /usr/share/applications/kde/foo.desktop (39), 39 - 23 - 1 - 8 leaves the 7
            // characters kde/foo, which become kde-foo. The suffix has no slash, so it lies wholly
            // after the root and the length cannot go below zero.
            auto id = path.substr(root.size() + 1, path.size() - root.size() - 1 - suffix.size());
            std::replace(id.begin(), id.end(), '/', '-');
            return id;
        }
    }
    return std::nullopt;
}

}  // namespace tolva::platform::linuxdesktop
