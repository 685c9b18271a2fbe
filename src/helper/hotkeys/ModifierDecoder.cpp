/*
 * Turns numeric key codes into KeyId names by scanning two small constant tables from the front.
 * The two lookups work independently: key() makes up a name for a code it doesn't find, while
 * transition() gives nothing. The caller picks the one that suits the event.
 */
#include "helper/hotkeys/ModifierDecoder.hpp"

#include <string>

namespace tolva::helper::hotkeys {

const std::array<std::pair<std::int64_t, std::string_view>, 38> ModifierDecoder::ansi{{
    {0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"},     {3, "f"},    {5, "g"},  {4, "h"},
    {34, "i"}, {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"},     {45, "n"},   {31, "o"}, {35, "p"},
    {12, "q"}, {15, "r"}, {1, "s"},  {17, "t"}, {32, "u"},     {9, "v"},    {13, "w"}, {7, "x"},
    {16, "y"}, {6, "z"},  {29, "0"}, {18, "1"}, {19, "2"},     {20, "3"},   {21, "4"}, {23, "5"},
    {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"}, {49, "space"}, {53, "esc"},
}};

namespace {

struct ModifierKey {
    std::int64_t keycode;
    // An address, so the table can be set up before the KeyId strings themselves are constructed.
    const KeyId* key;
    std::uint64_t downBit;
};

// Both Shift keys are "shift" and both Control keys "ctrl", each with its own device bit, so holding both
// and releasing one releases the key for the state machine.
const ModifierKey modifierKeys[] = {
    {54, &KeyId::rightCommand, 0x10}, {55, &KeyId::cmd, 0x08},    {56, &KeyId::shift, 0x02},
    {58, &KeyId::option, 0x20},       {59, &KeyId::ctrl, 0x01},   {60, &KeyId::shift, 0x04},
    {61, &KeyId::rightOption, 0x40},  {62, &KeyId::ctrl, 0x2000}, {63, &KeyId::fn, 0x800000},
};

}  // namespace

KeyId ModifierDecoder::key(std::int64_t keycode) {
    for (const auto& [code, name] : ansi) {
        if (code == keycode) {
            return KeyId{std::string(name)};
        }
    }
    // Modifier codes aren't in `ansi`, so key(56) gives "key56" and not "shift"; only transition()
    // knows them by name.
    return KeyId{"key" + std::to_string(keycode)};
}

std::optional<ModifierDecoder::Transition> ModifierDecoder::transition(std::int64_t keycode,
                                                                       std::uint64_t flags) {
    for (const ModifierKey& modifier : modifierKeys) {
        if (modifier.keycode == keycode) {
            // Code 56 with flags 0x06 is shift down (0x06 & 0x02 is 2); with flags 0x04 it is
            // shift up.
            return Transition{*modifier.key, (flags & modifier.downBit) != 0};
        }
    }
    return std::nullopt;
}

}  // namespace tolva::helper::hotkeys
