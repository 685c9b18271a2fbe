/*
 * Formats a failed audio call as one line of text, with its status as quoted characters or a
 * decimal number.
 */
#include "tolva-helper/CoreAudioError.hpp"

namespace tolva::app {

std::string CoreAudioError::description() const {
    std::string text = what + " failed (" + fourCC(status);
    if (!serviceText.empty()) {
        text += ": " + serviceText;
    }
    return text + ")";
}

std::string CoreAudioError::fourCC(std::int32_t status) {
    const auto bits = static_cast<std::uint32_t>(status);
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const std::uint32_t byte = (bits >> shift) & 0xFF;
        // -28 starts with byte 0xFF, so it stays decimal; 0x6E6F7065 passes all four times and
        // gives 'nope'.
        if (byte < 32 || byte > 126) {
            return std::to_string(status);
        }
        code += static_cast<char>(byte);
    }
    return "'" + code + "'";
}

}  // namespace tolva::app
