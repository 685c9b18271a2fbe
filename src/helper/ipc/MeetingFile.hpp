/*
 * Describes a recorded file as a record whose field list lets the message code write and read it
 * without code of its own.
 */
#pragma once

#include <cstdint>
#include <string>

#include "helper/ipc/Field.hpp"
#include "helper/ipc/MeetingChannel.hpp"

namespace tolva::helper::ipc {

// One file a meeting recording wrote.
struct MeetingFile {
    MeetingChannel channel = MeetingChannel::mic;
    std::string path;
    std::int64_t bytes = 0;
    std::string contentType;

    bool operator==(const MeetingFile&) const = default;

    // Decoding checks members in this order, so it decides which problem is reported first.
    static constexpr auto fields() {
        return std::tuple{
            field("channel", &MeetingFile::channel),
            field("path", &MeetingFile::path),
            field("bytes", &MeetingFile::bytes),
            field("contentType", &MeetingFile::contentType),
        };
    }
};

}  // namespace tolva::helper::ipc
