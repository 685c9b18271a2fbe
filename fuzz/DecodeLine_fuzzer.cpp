// Arbitrary bytes as one input line: decoding must never crash, and whatever decodes must encode and
// decode back to the same command.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper/ipc/NDJSON.hpp"
#include "helper/text/WhiteSpace.hpp"

using tolva::helper::ipc::NDJSON;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto trimmed = tolva::helper::text::trimWhiteSpace(line);
    (void)NDJSON::requestId(trimmed);
    (void)NDJSON::decodeEventLine(trimmed);
    auto command = NDJSON::decodeLine(trimmed);
    if (command.ok()) {
        auto encoded = NDJSON::encodeLine(command.value());
        if (!encoded.ok()) {
            std::abort();
        }
        auto again = NDJSON::decodeLine(encoded.value());
        if (!again.ok() || !(again.value() == command.value())) {
            std::abort();
        }
    }
    return 0;
}
