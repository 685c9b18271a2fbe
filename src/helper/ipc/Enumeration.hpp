#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tolva::helper::ipc {

// Every enumeration that crosses the wire specialises `EnumNames` with the strings of its cases, in
// declaration order; the cases themselves are numbered 0, 1, 2 ... in that order.
template <class E>
struct EnumNames;

template <class E>
concept WireEnum = requires {
    EnumNames<E>::names;
};

template <WireEnum E>
constexpr std::string_view toString(E value) {
    return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

// The case whose wire string equals `text` exactly; none for any other string.
template <WireEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

template <WireEnum E>
constexpr auto allCases() {
    constexpr std::size_t count = EnumNames<E>::names.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i) {
        cases[i] = static_cast<E>(i);
    }
    return cases;
}

}  // namespace tolva::helper::ipc
