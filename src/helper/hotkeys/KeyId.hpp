#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace tolva::helper::hotkeys {

// One key, identified by its canonical name. Configured hotkeys and decoded keyboard events spell keys in the
// same vocabulary, so a hotkey matches real keys only when both sides use the same name: the constants
// below, the lowercase letters "a" to "z", the digits "0" to "9", and "key" followed by the decimal key code
// for every other key ("key122"). "shift" and "ctrl" stand for either key of the pair; "option" and "cmd"
// are the left-hand keys only.
struct KeyId {
    // Taken as it is, without checking: the name is the identity.
    std::string name;

    static const KeyId fn;
    static const KeyId ctrl;
    static const KeyId shift;
    static const KeyId option;
    static const KeyId cmd;
    static const KeyId rightOption;
    static const KeyId rightCommand;
    static const KeyId esc;
    static const KeyId space;

    std::string_view description() const { return name; }

    // Ordered by name, so that sets of keys iterate and print the same way every time.
    auto operator<=>(const KeyId&) const = default;
};

// Inline so that every translation unit that includes this header sees the constants initialised before any
// static of its own that is defined later and uses them.
inline const KeyId KeyId::fn{"fn"};
inline const KeyId KeyId::ctrl{"ctrl"};
inline const KeyId KeyId::shift{"shift"};
inline const KeyId KeyId::option{"option"};
inline const KeyId KeyId::cmd{"cmd"};
inline const KeyId KeyId::rightOption{"rightOption"};
inline const KeyId KeyId::rightCommand{"rightCommand"};
inline const KeyId KeyId::esc{"esc"};
inline const KeyId KeyId::space{"space"};

inline std::ostream& operator<<(std::ostream& out, const KeyId& key) {
    return out << key.name;
}

}  // namespace tolva::helper::hotkeys

template <>
struct std::hash<tolva::helper::hotkeys::KeyId> {
    std::size_t operator()(const tolva::helper::hotkeys::KeyId& key) const noexcept {
        return std::hash<std::string>{}(key.name);
    }
};
