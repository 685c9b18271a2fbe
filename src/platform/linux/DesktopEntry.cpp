/*
 * Parses the text of a desktop entry and picks its display name for a locale. `parse` goes line by
 * line and keeps only keys of the main group; it judges the entry after the last line, since Type
 * and Hidden may stand anywhere in the group. `localizedName` works on the names stored by then,
 * from the most specific form of the locale to the least, and falls back to the plain name.
 */
#include "platform/linux/DesktopEntry.hpp"

#include <vector>

namespace tolva::platform::linuxdesktop {

namespace {

std::string_view trimmed(std::string_view text) {
    // The carriage return is in the set because lines are split at '\n' alone, so CRLF text parses
    // the same.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unescaped(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            result.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
            case 's':
                result.push_back(' ');
                break;
            case 'n':
                result.push_back('\n');
                break;
            case 't':
                result.push_back('\t');
                break;
            case 'r':
                result.push_back('\r');
                break;
            case '\\':
                result.push_back('\\');
                break;
            default:
                // An unknown escape keeps its backslash, so "\;" comes out unchanged.
                result.push_back('\\');
                result.push_back(value[i]);
                break;
        }
    }
    return result;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    std::optional<std::string> type;
    bool hidden = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        // Without a newline the line above took all that was left, and the empty rest ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Another group's header switches collecting off, so a Name further down in an
            // action's group does not replace the application's.
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        // Only the first '=' splits the line: "Name=a=b" has the value "a=b".
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const auto key = trimmed(line.substr(0, equals));
        auto value = unescaped(trimmed(line.substr(equals + 1)));
        if (key == "Name") {
            entry.name = std::move(value);
        } else if (key.starts_with("Name[") && key.ends_with(']') && key.size() > 6) {
            // "Name[" takes five characters and "]" one: "Name[de]" has 8, so 2 characters from
            // position 5 give "de". An empty locale is excluded by the size test, and a repeated
            // one replaces the earlier name.
            entry.localizedNames.insert_or_assign(std::string(key.substr(5, key.size() - 6)),
                                                  std::move(value));
        } else if (key == "StartupWMClass") {
            if (!value.empty()) {
                entry.startupWMClass = std::move(value);
            }
        } else if (key == "Type") {
            type = std::move(value);
        } else if (key == "Hidden") {
            hidden = value == "true";
        }
    }
    // A missing Type is taken as Application: many hand-written entries leave it out.
    if (!sawMainGroup || hidden || (type && *type != "Application")) {
        return std::nullopt;
    }
    return entry;
}

std::optional<std::string> DesktopEntry::localizedName(std::string_view locale) const {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding takes no part in matching.
    std::string_view modifier;
    // The modifier is taken off before the encoding, because it comes last: cutting
    // "sr_RS.UTF-8@latin" at the dot first would lose "latin".
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    const auto underscore = locale.find('_');
    const std::string lang(locale.substr(0, underscore));
    const std::string country =
        underscore == std::string_view::npos ? "" : std::string(locale.substr(underscore + 1));
    std::vector<std::string> candidates;
    // "C" and "POSIX" name no language, so they leave the list empty and get the plain name.
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        // "sr_RS@latin" is tried as "sr_RS@latin", "sr_RS", "sr@latin" and "sr", in that order;
        // the first one present wins.
        if (!country.empty() && !modifier.empty()) {
            candidates.push_back(lang + "_" + country + "@" + std::string(modifier));
        }
        if (!country.empty()) {
            candidates.push_back(lang + "_" + country);
        }
        if (!modifier.empty()) {
            candidates.push_back(lang + "@" + std::string(modifier));
        }
        candidates.push_back(lang);
    }
    for (const auto& candidate : candidates) {
        if (auto found = localizedNames.find(candidate); found != localizedNames.end()) {
            return found->second;
        }
    }
    return name;
}

}  // namespace tolva::platform::linuxdesktop
