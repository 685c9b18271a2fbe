#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolva::platform::linuxdesktop {

// The AT-SPI roles and states the backend reads, and their names in the accessibility vocabulary of the
// seam. Role and state numbers are those of the AT-SPI D-Bus interfaces (GetRole, GetState).
struct AtspiRoles {
    enum Role : std::uint32_t {
        comboBox = 11,
        dialog = 16,
        frame = 23,
        passwordText = 40,
        terminal = 60,
        text = 61,
        toolBar = 63,
        window = 69,
        application = 75,
        editBar = 77,
        entry = 79,
        section = 85,
        documentWeb = 95,
    };
    enum State : std::uint32_t {
        active = 1,
        defunct = 6,
        editable = 7,
        focused = 12,
        multiLine = 17,
        singleLine = 26,
    };

    // A state set as GetState gives it: bit n of the set is bit n % 32 of word n / 32.
    struct States {
        std::array<std::uint32_t, 2> words{};
        bool has(State state) const { return (words[state / 32] >> (state % 32) & 1u) != 0; }
    };

    // Whether the role stands for a top-level window of an application.
    static bool isWindow(std::uint32_t role);

    // "AXTextField", "AXTextArea", "AXSecureTextField", "AXWebArea" ...; a role without a counterpart
    // there gets a plain name of its own ("AXButton", "AXGroup", "AXUnknown" ...).
    static std::string_view axRole(std::uint32_t role, States states);
    // "AXSecureTextField" for password text, "AXDialog" for a dialog; absent for every other role.
    static std::optional<std::string_view> axSubrole(std::uint32_t role, States states);
};

}  // namespace tolva::platform::linuxdesktop
