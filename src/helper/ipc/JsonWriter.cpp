/*
 * Turns single values into JSON text at the end of a string owned by the caller. Strings are
 * copied in runs between escapes, and numbers go through a stack buffer with std::to_chars, so the
 * locale has no influence. Nothing here checks that the values together form a valid document.
 */
#include "helper/ipc/JsonWriter.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace tolva::helper::ipc {

void JsonWriter::string(std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    out_.push_back('"');
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Flushes the plain bytes gathered since the last escape; bytes of 0x80 and above stay in
        // such runs, so UTF-8 sequences remain whole.
        out_.append(utf8.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (c) {
            case '"':
                out_.append("\\\"");
                break;
            case '\\':
                out_.append("\\\\");
                break;
            case '\n':
                out_.append("\\n");
                break;
            case '\r':
                out_.append("\\r");
                break;
            case '\t':
                out_.append("\\t");
                break;
            case '\b':
                out_.append("\\b");
                break;
            case '\f':
                out_.append("\\f");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                out_.append(escape, sizeof escape);
            }
        }
    }
    out_.append(utf8.substr(plainStart));
    out_.push_back('"');
}

void JsonWriter::integer(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    std::array<char, 24> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), end);
}

bool JsonWriter::number(double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    std::array<char, 32> buffer;
    char* end;
    // Integral values that a double holds exactly are written as plain integers (1766303360000, not
    // 1.76630336e+12); everything else in the shortest form that reads back to the same double.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        end =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::int64_t>(value)).ptr;
        // The cast to an integer loses the sign of negative zero, so the minus is written first
        // and -0.0 becomes -0.
        if (value == 0 && std::signbit(value)) {
            out_.push_back('-');
        }
    } else {
        end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    }
    out_.append(buffer.data(), end);
    return true;
}

void JsonWriter::boolean(bool value) {
    out_.append(value ? "true" : "false");
}

}  // namespace tolva::helper::ipc
