#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::platform::linuxdesktop {

// What the workspace needs of a freedesktop desktop entry: its name (with the localised forms) and the
// window class its windows carry. Only keys of the "Desktop Entry" group count; values are unescaped
// (\s \n \t \r \\). A pure value: parsing reads no file and no environment.
struct DesktopEntry {
    // The entry of `text`, or none when it has no "Desktop Entry" group, is not of type Application, or is
    // marked Hidden (a deleted entry).
    static std::optional<DesktopEntry> parse(std::string_view text);

    // `Name` as localised for `locale` (a POSIX locale name such as "de_CH.UTF-8@euro"): the first of
    // Name[lang_COUNTRY@MODIFIER], Name[lang_COUNTRY], Name[lang@MODIFIER], Name[lang] the entry has, else
    // `Name`; none when the entry has no name at all.
    std::optional<std::string> localizedName(std::string_view locale) const;

    std::optional<std::string> name;
    std::map<std::string, std::string, std::less<>> localizedNames;  // by the locale in Name[...]
    std::optional<std::string> startupWMClass;
};

}  // namespace tolva::platform::linuxdesktop
