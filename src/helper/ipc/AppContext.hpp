/*
 * Describes the front application and its focused field as a wire record that the host receives
 * inside the context event. The application and the two secure flags are required members, the
 * rest may be absent.
 */
#pragma once

#include <optional>
#include <string>

#include "helper/ipc/Field.hpp"

namespace tolva::helper::ipc {

// What the user is working in: the front application and its focused field.
struct AppContext {
    std::string bundleId;
    std::string appName;
    // Absent and empty differ: without a value the member is left out of the JSON, while an empty
    // string is written.
    std::optional<std::string> url;
    std::optional<std::string> elementRole;
    std::optional<std::string> textBefore;
    std::optional<std::string> selectedText;
    bool isSecureField = false;
    bool secureInputActive = false;

    bool operator==(const AppContext&) const = default;

    // A new member has to be listed here as well, or it takes part in == but never reaches the
    // wire.
    static constexpr auto fields() {
        return std::tuple{
            field("bundleId", &AppContext::bundleId),
            field("appName", &AppContext::appName),
            field("url", &AppContext::url, Presence::optional),
            field("elementRole", &AppContext::elementRole, Presence::optional),
            field("textBefore", &AppContext::textBefore, Presence::optional),
            field("selectedText", &AppContext::selectedText, Presence::optional),
            field("isSecureField", &AppContext::isSecureField),
            field("secureInputActive", &AppContext::secureInputActive),
        };
    }
};

}  // namespace tolva::helper::ipc
