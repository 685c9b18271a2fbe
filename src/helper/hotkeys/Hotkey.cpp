#include "helper/hotkeys/Hotkey.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/text/CaseMapping.hpp"
#include "helper/text/CharacterProperties.hpp"
#include "helper/text/Graphemes.hpp"
#include "helper/text/WhiteSpace.hpp"

namespace tolva::helper::hotkeys {

const std::array<std::pair<std::string_view, KeyId>, 20> Hotkey::aliases{{
    {"fn", KeyId::fn},
    {"globe", KeyId::fn},
    {"function", KeyId::fn},
    {"ctrl", KeyId::ctrl},
    {"control", KeyId::ctrl},
    {"shift", KeyId::shift},
    {"option", KeyId::option},
    {"opt", KeyId::option},
    {"alt", KeyId::option},
    {"cmd", KeyId::cmd},
    {"command", KeyId::cmd},
    {"meta", KeyId::cmd},
    {"rightoption", KeyId::rightOption},
    {"ralt", KeyId::rightOption},
    {"rightalt", KeyId::rightOption},
    {"rightcommand", KeyId::rightCommand},
    {"rightcmd", KeyId::rightCommand},
    {"esc", KeyId::esc},
    {"escape", KeyId::esc},
    {"space", KeyId::space},
}};

namespace {

// The text between the "+" signs, empty pieces included: "a++b" gives "a", "" and "b"; "" gives "".
std::vector<std::string_view> splitAtPlus(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
}

// One user-perceived character that is a letter or a number names its own key ("a", "7").
bool isSingleLetterOrNumber(std::string_view piece) {
    if (text::graphemeCount(piece) != 1) {
        return false;
    }
    std::optional<char32_t> first = text::firstCodePoint(piece);
    return first && (text::isAlphabetic(*first) || text::hasNumericType(*first));
}

// "key" and a key code, as the monitor names keys without a name of their own ("key122"). The code is kept
// as written, so "key007" is a key of its own that no keyboard event produces.
bool isKeyCode(std::string_view piece) {
    constexpr std::string_view prefix = "key";
    if (!piece.starts_with(prefix) || piece.size() == prefix.size()) {
        return false;
    }
    std::string_view digits = piece.substr(prefix.size());
    std::int64_t code = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    return error == std::errc{} && end == digits.data() + digits.size();
}

std::optional<KeyId> resolve(const std::string& piece) {
    for (const auto& [name, key] : Hotkey::aliases) {
        if (name == piece) {
            return key;
        }
    }
    if (isSingleLetterOrNumber(piece) || isKeyCode(piece)) {
        return KeyId{piece};
    }
    return std::nullopt;
}

}  // namespace

Result<Hotkey, HotkeyParseError> Hotkey::parse(std::string_view text) {
    std::vector<std::string> pieces;
    for (std::string_view piece : splitAtPlus(text)) {
        pieces.push_back(text::toLowerCase(text::trimSpacesAndTabs(piece)));
    }
    // Every piece is checked for emptiness before any is resolved, so "foo+" is reported as empty.
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            return Err{HotkeyParseError{"empty hotkey '" + std::string(text) + "'"}};
        }
    }
    Hotkey hotkey;
    for (const std::string& piece : pieces) {
        std::optional<KeyId> key = resolve(piece);
        if (!key) {
            return Err{HotkeyParseError{"unknown key '" + piece + "' in '" + std::string(text) + "'"}};
        }
        hotkey.keys.insert(std::move(*key));
    }
    if (hotkey.contains(KeyId::esc)) {
        return Err{HotkeyParseError{"esc is reserved for cancel"}};
    }
    return hotkey;
}

std::ostream& operator<<(std::ostream& out, const Hotkey& hotkey) {
    const char* separator = "";
    for (const KeyId& key : hotkey.keys) {
        out << separator << key;
        separator = "+";
    }
    return out;
}

}  // namespace tolva::helper::hotkeys
