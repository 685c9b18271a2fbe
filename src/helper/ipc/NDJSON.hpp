#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "helper/Result.hpp"
#include "helper/ipc/ElectronToHelper.hpp"
#include "helper/ipc/HelperToElectron.hpp"
#include "helper/ipc/IPCDecodingError.hpp"

namespace tolva::helper::ipc {

// Line framing of the protocol: one compact JSON object per line, in both directions.
//
// Decoding is strict: the bytes must be valid UTF-8 and one JSON text whose top level is an object; an
// object with two members of the same name anywhere inside is rejected. Members not named for the
// message are ignored. Decoding never partly succeeds.
//
// Encoding writes every object's members in ascending name order with no white space, and fails only
// for a floating value that is not finite.
struct NDJSON {
    // The caller has removed the line terminator and surrounding white space.
    static Result<ElectronToHelper, IPCDecodingError> decodeLine(std::string_view line);
    static Result<HelperToElectron, IPCDecodingError> decodeEventLine(std::string_view line);

    // The JSON text without a line terminator.
    static Result<std::string, std::string> encodeLine(const HelperToElectron& event);
    static Result<std::string, std::string> encodeLine(const ElectronToHelper& command);

    // The line's "requestId" when the line is a JSON object whose "requestId" member is a string; used to
    // answer a line that did not decode.
    static std::optional<std::string> requestId(std::string_view line);
};

}  // namespace tolva::helper::ipc
