#pragma once

#include <string>

#include "helper/ipc/Field.hpp"

namespace tolva::helper::ipc {

// One audio input device: `id` is persistent and is what the host sends back as `deviceId`.
struct InputDevice {
    std::string id;
    std::string name;
    bool isDefault = false;

    bool operator==(const InputDevice&) const = default;

    static constexpr auto fields() {
        return std::tuple{
            field("id", &InputDevice::id),
            field("name", &InputDevice::name),
            field("isDefault", &InputDevice::isDefault),
        };
    }
};

}  // namespace tolva::helper::ipc
