/*
 * Holds the protocol number and the helper version as compile-time constants.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace tolva::helper::ipc {

inline constexpr std::int64_t ipcProtocolVersion = 1;
inline constexpr std::string_view helperVersion = "0.1.0";

}  // namespace tolva::helper::ipc
