// textBefore with random text, caret location and maximum: it must not crash, and the result must be whole
// characters that end at a character boundary no later than the caret, at most `max` of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "helper/context/ContextPolicy.hpp"
#include "helper/text/Graphemes.hpp"
#include "helper/text/UTF16Offsets.hpp"

using tolva::helper::context::ContextPolicy;
namespace text = tolva::helper::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes choose the location and the maximum (small values most of the time, so that they fall
    // inside the text), the rest is the value.
    if (size < 4) {
        return 0;
    }
    std::int16_t rawLocation;
    std::int16_t rawMax;
    std::memcpy(&rawLocation, data, 2);
    std::memcpy(&rawMax, data + 2, 2);
    std::string_view value(reinterpret_cast<const char*>(data + 4), size - 4);
    std::int64_t location = rawLocation;
    std::int64_t max = rawMax;

    std::string before = ContextPolicy::textBefore(value, location, max);

    std::size_t units = text::utf16Length(value);
    std::size_t caret =
        static_cast<std::size_t>(std::clamp<std::int64_t>(location, 0, static_cast<std::int64_t>(units)));
    std::size_t end = text::graphemeStartAtOrBefore(value, text::byteOffsetFromUTF16(value, caret));
    std::string_view prefix = value.substr(0, end);
    bool endsThePrefix = before.size() <= prefix.size() &&
                         prefix.compare(prefix.size() - before.size(), before.size(), before) == 0;
    if (!endsThePrefix || text::utf16Length(prefix) > caret) {
        std::abort();
    }
    std::size_t characters = text::graphemeCount(before);
    if (static_cast<std::int64_t>(characters) > std::max<std::int64_t>(max, 0)) {
        std::abort();
    }
    // Fewer characters than asked only when the whole prefix was taken.
    if (static_cast<std::int64_t>(characters) < max && before.size() != prefix.size()) {
        std::abort();
    }
    return 0;
}
