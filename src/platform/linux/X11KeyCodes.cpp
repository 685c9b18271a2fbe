/*
 * Maps key codes both ways by a linear search of one table, whose entries hold evdev codes while
 * callers pass X keycodes, so each direction shifts by `evdevOffset`. Codes without an entry are
 * moved into a range above `unpositionedBase` instead of being rejected. `modifierBit` is a
 * separate lookup on the positional side and does not use the table.
 */
#include "platform/linux/X11KeyCodes.hpp"

#include <array>
#include <utility>

namespace tolva::platform::linuxdesktop::X11KeyCodes {

namespace {

// (evdev code, positional code)
constexpr std::pair<unsigned, std::int64_t> table[] = {
    {30, 0},    {31, 1},    {32, 2},    {33, 3},   {35, 4},    {34, 5},    {44, 6},    {45, 7},
    {46, 8},    {47, 9},    {86, 10},   {48, 11},  {16, 12},   {17, 13},   {18, 14},   {19, 15},
    {21, 16},   {20, 17},   {2, 18},    {3, 19},   {4, 20},    {5, 21},    {7, 22},    {6, 23},
    {13, 24},   {10, 25},   {8, 26},    {12, 27},  {9, 28},    {11, 29},   {27, 30},   {24, 31},
    {22, 32},   {26, 33},   {23, 34},   {25, 35},  {28, 36},   {38, 37},   {36, 38},   {40, 39},
    {37, 40},   {39, 41},   {43, 42},   {51, 43},  {53, 44},   {49, 45},   {50, 46},   {52, 47},
    {15, 48},   {57, 49},   {41, 50},   {14, 51},  {1, 53},    {126, 54},  {125, 55},  {42, 56},
    {58, 57},   {56, 58},   {29, 59},   {54, 60},  {100, 61},  {97, 62},   {187, 64},  {83, 65},
    {55, 67},   {78, 69},   {69, 71},   {115, 72}, {114, 73},  {113, 74},  {98, 75},   {96, 76},
    {74, 78},   {188, 79},  {189, 80},  {117, 81}, {82, 82},   {79, 83},   {80, 84},   {81, 85},
    {75, 86},   {76, 87},   {77, 88},   {71, 89},  {190, 90},  {72, 91},   {73, 92},   {63, 96},
    {64, 97},   {65, 98},   {61, 99},   {66, 100}, {67, 101},  {87, 103},  {183, 105}, {186, 106},
    {184, 107}, {68, 109},  {127, 110}, {88, 111}, {185, 113}, {138, 114}, {102, 115}, {104, 116},
    {111, 117}, {62, 118},  {107, 119}, {60, 120}, {109, 121}, {59, 122},  {105, 123}, {106, 124},
    {108, 125}, {103, 126},
};

constexpr unsigned evdevOffset = 8;
// The "level 3 shift" key (AltGr on many layouts) sits on X keycode 92 without an evdev key of its own;
// it is the right Option key's role.
constexpr unsigned levelThreeShift = 92;

}  // namespace

// Keycode 38 becomes evdev 30 and gives 0; keycode 92 never reaches the table. The subtraction is
// unsigned, so the keycode must be at least 8, the lowest one X uses.
std::int64_t positional(unsigned xKeycode) {
    if (xKeycode == levelThreeShift) {
        return 61;
    }
    unsigned evdev = xKeycode - evdevOffset;
    for (const auto& [code, position] : table) {
        if (code == evdev) {
            return position;
        }
    }
    return unpositionedBase + static_cast<std::int64_t>(evdev);
}

// Not a full inverse of `positional`: 61 gives keycode 108 (evdev 100), even when it came from
// keycode 92. Position 63 has no table entry and gives nullopt.
std::optional<unsigned> xKeycode(std::int64_t position) {
    for (const auto& [code, tablePosition] : table) {
        if (tablePosition == position) {
            return code + evdevOffset;
        }
    }
    // X keycodes end at 255, so evdev codes end at 247: 4096 + 247 gives 255, and 4096 + 248 is
    // refused.
    if (position >= unpositionedBase && position < unpositionedBase + 248) {
        return static_cast<unsigned>(position - unpositionedBase) + evdevOffset;
    }
    return std::nullopt;
}

// Left and right keys of a pair have different bits, so one can be released while the other still
// counts as down. Position 57 is not listed and gives 0.
std::uint64_t modifierBit(std::int64_t position) {
    switch (position) {
        case 54:
            return 0x10;
        case 55:
            return 0x08;
        case 56:
            return 0x02;
        case 58:
            return 0x20;
        case 59:
            return 0x01;
        case 60:
            return 0x04;
        case 61:
            return 0x40;
        case 62:
            return 0x2000;
        case 63:
            return 0x800000;
        default:
            return 0;
    }
}

}  // namespace tolva::platform::linuxdesktop::X11KeyCodes
