#pragma once

#include <string_view>

namespace tolva::app {

// Diagnostic lines for people on standard error: "[tolva-helper] <level>: <message>" and LF, written in
// one write from the calling thread. Nothing in the protocol depends on them; a failed write is ignored.
namespace Log {

inline constexpr std::string_view info = "info";
inline constexpr std::string_view error = "error";

void write(std::string_view level, std::string_view message);

}  // namespace Log
}  // namespace tolva::app
