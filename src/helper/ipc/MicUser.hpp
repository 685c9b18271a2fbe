/*
 * Describes a microphone user as a record that messages can carry and that hashed containers can
 * hold as a key. Equality and hash cover the same three members.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "helper/ipc/Field.hpp"

namespace tolva::helper::ipc {

// An application that is using a microphone.
struct MicUser {
    std::string bundleId;
    std::int32_t pid = 0;
    std::string name;

    bool operator==(const MicUser&) const = default;

    static constexpr auto fields() {
        return std::tuple{
            field("bundleId", &MicUser::bundleId),
            field("pid", &MicUser::pid),
            field("name", &MicUser::name),
        };
    }
};

}  // namespace tolva::helper::ipc

template <>
struct std::hash<tolva::helper::ipc::MicUser> {
    // Equal users must hash alike, so a member added to the comparison may be added here, but one
    // left out of it must not.
    std::size_t operator()(const tolva::helper::ipc::MicUser& user) const noexcept {
        std::size_t h = std::hash<std::string>{}(user.bundleId);
        h = h * 31 + std::hash<std::int32_t>{}(user.pid);
        return h * 31 + std::hash<std::string>{}(user.name);
    }
};
