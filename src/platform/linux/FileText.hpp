#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tolva::platform::linuxdesktop {

// The whole content of a file (a desktop entry, a /proc file), or none when it cannot be opened.
inline std::optional<std::string> fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

}  // namespace tolva::platform::linuxdesktop
