// normalizeURL on arbitrary bytes: it must not crash, and whatever it returns must be a URL it would return
// again unchanged, free of spaces and valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper/context/BrowserKind.hpp"
#include "helper/text/UTF8.hpp"

using tolva::helper::context::BrowserKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto url = BrowserKind::normalizeURL(raw);
    if (!url) {
        return 0;
    }
    if (url->empty() || url->find(' ') != std::string::npos || !tolva::helper::text::isValidUTF8(*url)) {
        std::abort();
    }
    if (BrowserKind::normalizeURL(*url) != url) {
        std::abort();
    }
    return 0;
}
