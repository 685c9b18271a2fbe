#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::helper::context {

// The browser families the helper treats specially: Chromium-based browsers build their accessibility tree
// only on request, and browsers are where a page URL can be read. Used like an enumeration
// (`BrowserKind::chromium`, `switch (kind)`), with the look-ups that belong to it.
class BrowserKind {
  public:
    enum Value {
        chromium,
        safari,
        firefox,
    };

    constexpr BrowserKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The kind of a browser by its bundle identifier, or on Linux its desktop-entry identifier; exact,
    // case-sensitive comparison. Every other application has none.
    static std::optional<BrowserKind> from(std::string_view bundleId);

    // A URL read from a browser (a page URL or address-bar text), cleaned: trimmed, and given "https://"
    // when it is a scheme-less address such as "example.com/path". None for anything else: empty text,
    // text with a space, schemes other than http, https and file, and internal addresses.
    static std::optional<std::string> normalizeURL(std::string_view raw);

  private:
    Value value_;
};

}  // namespace tolva::helper::context

template <>
struct std::hash<tolva::helper::context::BrowserKind> {
    std::size_t operator()(tolva::helper::context::BrowserKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(kind));
    }
};
