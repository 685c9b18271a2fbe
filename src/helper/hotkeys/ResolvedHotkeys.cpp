/*
 * Builds the checked configuration in two stages: it parses the three texts in a fixed order, then
 * compares the results pair by pair. The first failure ends the work, so a caller sees one problem
 * at a time and never a half-filled value.
 */
#include "helper/hotkeys/ResolvedHotkeys.hpp"

#include <string>
#include <utility>

namespace tolva::helper::hotkeys {

Result<ResolvedHotkeys, HotkeyParseError> ResolvedHotkeys::from(const ipc::HotkeyConfig& config) {
    auto pushToTalk = Hotkey::parse(config.pushToTalk);
    if (!pushToTalk) {
        return Err{pushToTalk.error()};
    }
    auto command = Hotkey::parse(config.command);
    if (!command) {
        return Err{command.error()};
    }
    auto prompt = Hotkey::parse(config.prompt);
    if (!prompt) {
        return Err{prompt.error()};
    }
    // The parse results are moved from here and not read again. A minHoldMs of -5 becomes 0.0
    // instead of an error; 250 becomes 250.0.
    ResolvedHotkeys resolved{
        .pushToTalk = std::move(*pushToTalk),
        .command = std::move(*command),
        .prompt = std::move(*prompt),
        .handsFreeDoubleTap = config.handsFreeDoubleTap,
        .minHoldMs = config.minHoldMs > 0 ? static_cast<double>(config.minHoldMs) : 0.0,
    };
    // Points into `resolved`, so it has to be built after the moves above.
    const std::pair<const char*, const Hotkey*> named[] = {
        {"pushToTalk", &resolved.pushToTalk},
        {"command", &resolved.command},
        {"prompt", &resolved.prompt},
    };
    // Pairs in the order pushToTalk/command, pushToTalk/prompt, command/prompt; the first clash is reported.
    for (std::size_t first = 0; first < std::size(named); ++first) {
        for (std::size_t second = first + 1; second < std::size(named); ++second) {
            // Only equal hotkeys clash: {fn} beside {fn, ctrl} passes.
            if (*named[first].second == *named[second].second) {
                return Err{HotkeyParseError{std::string(named[first].first) + " and " + named[second].first +
                                            " use the same keys"}};
            }
        }
    }
    return resolved;
}

std::ostream& operator<<(std::ostream& out, const ResolvedHotkeys& hotkeys) {
    return out << "{pushToTalk: " << hotkeys.pushToTalk << ", command: " << hotkeys.command
               << ", prompt: " << hotkeys.prompt << ", handsFreeDoubleTap: " << hotkeys.handsFreeDoubleTap
               << ", minHoldMs: " << hotkeys.minHoldMs << "}";
}

}  // namespace tolva::helper::hotkeys
