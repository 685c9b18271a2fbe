/*
 * Resolves each input process to an application and returns a sorted list without duplicates.
 * resolve filters out excluded pids, lets resolveOne try its sources for each remaining process,
 * and keeps the first entry per resulting pid. The running applications are reached only through
 * the caller's Lookup functions, and no state is kept between calls.
 */
#include "helper/micusers/MicUsers.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace tolva::helper::micusers {
namespace {

using ipc::MicUser;

// An unset function gives the same answer as one that finds nothing, so resolveOne simply moves on
// to its next source.
template <class Question, class Argument>
std::optional<MicUser> ask(const Question& question, const Argument& argument) {
    if (!question) {
        return std::nullopt;
    }
    return question(argument);
}

// The name a file system path ends with; trailing separators do not count.
std::string_view lastPathComponent(std::string_view path) {
    std::size_t end = path.find_last_not_of('/');
    // The path is empty or consists of separators only: "//" gives "/", and an empty path stays
    // empty.
    if (end == std::string_view::npos) {
        return path.empty() ? path : path.substr(0, 1);
    }
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// Full Unicode lower case (root locale), kept in UTF-8 so that comparing bytes compares code points.
std::string lowerCase(const std::string& text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// The sources are tried from the most to the least specific, and the first answer wins: the bundle
// on the executable's path, the responsible process, the process's own pid, then its own
// description. An excluded responsible process ends the search with no result, but only if the
// bundle lookup has not answered first.
std::optional<MicUser> resolveOne(const MicUsers::InputProcess& process,
                                  const std::set<std::int32_t>& excluded, const MicUsers::Lookup& lookup) {
    if (process.executablePath) {
        if (auto bundle = MicUsers::outermostAppPath(*process.executablePath)) {
            if (auto user = ask(lookup.appAtBundlePath, *bundle)) {
                return user;
            }
        }
    }
    // Pid 1 is the launch process, which is responsible for everything started without an owner.
    if (process.responsiblePid && *process.responsiblePid != process.pid && *process.responsiblePid > 1) {
        if (excluded.contains(*process.responsiblePid)) {
            return std::nullopt;  // it works for this application itself
        }
        if (auto user = ask(lookup.appWithPid, *process.responsiblePid)) {
            return user;
        }
    }
    if (auto user = ask(lookup.appWithPid, process.pid)) {
        return user;
    }
    MicUser own{.bundleId = process.bundleId.value_or(""), .pid = process.pid, .name = ""};
    own.name =
        process.executablePath ? std::string(lastPathComponent(*process.executablePath)) : own.bundleId;
    // With neither a bundle id nor a name there is nothing to show, so the process is left out.
    if (own.bundleId.empty() && own.name.empty()) {
        return std::nullopt;
    }
    return own;
}

}  // namespace

std::vector<MicUser> MicUsers::resolve(const std::vector<InputProcess>& processes,
                                       const std::set<std::int32_t>& excluded, const Lookup& lookup) {
    std::vector<std::pair<std::string, MicUser>> kept;  // (sort key, user)
    for (const InputProcess& process : processes) {
        if (excluded.contains(process.pid)) {
            continue;
        }
        std::optional<MicUser> user = resolveOne(process, excluded, lookup);
        // The user found may have another pid than the process, for example that of the
        // responsible application, so the exclusion is checked again on the result.
        if (!user || excluded.contains(user->pid)) {
            continue;
        }
        // Duplicates are recognised by the resolved pid, so several helper processes of one
        // application give a single entry.
        bool seen = std::any_of(kept.begin(), kept.end(),
                                [&](const auto& entry) { return entry.second.pid == user->pid; });
        if (!seen) {
            // The key is built while user still holds its name, before the move below, and stored
            // so that sorting does not lower-case names again at every comparison.
            std::string key = lowerCase(user->name);
            kept.emplace_back(std::move(key), std::move(*user));
        }
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        // Pids in kept are unique, so this makes the order total and the result independent of how
        // std::sort treats equal names.
        return a.second.pid < b.second.pid;
    });
    std::vector<MicUser> users;
    users.reserve(kept.size());
    for (auto& entry : kept) {
        users.push_back(std::move(entry.second));
    }
    return users;
}

// Walks the components from the left and returns at the first match, which makes it the outermost
// one: "/Applications/A.app/Contents/B.app/run" gives "/Applications/A.app".
std::optional<std::string> MicUsers::outermostAppPath(std::string_view path) {
    std::string prefix;
    std::size_t start = 0;
    while (start < path.size()) {
        // Without a further separator find returns npos, which is clamped to the size; start then
        // passes the end and the loop stops after this piece.
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view piece = path.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        prefix += '/';
        prefix += piece;
        // Comparing the last four bytes case-insensitively in ASCII is the same as lower-casing the whole
        // piece first: no other character lower-cases to '.', 'a' or 'p'.
        constexpr std::string_view suffix = ".app";
        // The size check also keeps the subtraction below from wrapping around for short pieces.
        if (piece.size() >= suffix.size()) {
            std::string_view tail = piece.substr(piece.size() - suffix.size());
            bool matches = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char c, char s) {
                return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == s;
            });
            if (matches) {
                return prefix;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tolva::helper::micusers
