#pragma once

#include <string_view>
#include <tuple>

namespace tolva::helper::ipc {

// How a member behaves when it is missing from a JSON object (or null).
enum class Presence {
    required,   // missing or null fails the decoding; always written
    optional,   // a std::optional member: missing or null means absent; written only when present
    defaulted,  // missing or null keeps the value the record was created with; always written
};

// One member of a wire record or message: its JSON name and where it lives. Records and messages list
// their fields in declaration order with a static `fields()`; the codec reads them in that order and
// writes them sorted by name.
template <class Owner, class Member>
struct Field {
    std::string_view name;
    Member Owner::*member;
    Presence presence;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member,
                                     Presence presence = Presence::required) {
    return {name, member, presence};
}

template <class T>
concept WireRecord = requires {
    T::fields();
};

}  // namespace tolva::helper::ipc
