#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolva::helper::ipc {

// Appends compact JSON values to a string, in the exact forms the protocol fixes: strings escaped only
// where JSON requires (quotation mark, backslash, control characters), the slash and non-ASCII written as
// they are, integers in decimal, floating values in their shortest round-trip form without a fraction
// when integral. Member order is the caller's business.
class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void string(std::string_view utf8);
    void integer(std::int64_t value);
    // False, and nothing written, for a value that is not finite: JSON cannot carry it.
    [[nodiscard]] bool number(double value);
    void boolean(bool value);
    void raw(std::string_view json) { out_.append(json); }
    void punctuation(char c) { out_.push_back(c); }

  private:
    std::string& out_;
};

}  // namespace tolva::helper::ipc
