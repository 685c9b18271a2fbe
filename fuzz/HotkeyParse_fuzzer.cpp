// Hotkey::parse on arbitrary bytes: it must not crash. A hotkey it accepts has at least one key, never
// Escape, no key name that is empty or holds a "+", and it parses again from its own key names to itself;
// a refusal carries one of the three messages.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "helper/hotkeys/Hotkey.hpp"

using tolva::helper::hotkeys::Hotkey;
using tolva::helper::hotkeys::KeyId;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = Hotkey::parse(text);
    if (!parsed) {
        const std::string& message = parsed.error().description;
        if (!message.starts_with("empty hotkey '") && !message.starts_with("unknown key '") &&
            message != "esc is reserved for cancel") {
            std::abort();
        }
        return 0;
    }
    if (parsed->keys.empty() || parsed->contains(KeyId::esc)) {
        std::abort();
    }
    std::string canonical;
    for (const KeyId& key : parsed->keys) {
        if (key.name.empty() || key.name.find('+') != std::string::npos) {
            std::abort();
        }
        canonical += (canonical.empty() ? "" : "+") + key.name;
    }
    auto again = Hotkey::parse(canonical);
    if (!again || *again != *parsed) {
        std::abort();
    }
    return 0;
}
