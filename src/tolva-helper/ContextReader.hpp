#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "helper/ipc/AppContext.hpp"
#include "tolva-helper/AX.hpp"
#include "tolva-helper/BrowserURL.hpp"
#include "tolva-helper/WebAccessibility.hpp"

namespace tolva::app {

// Where the user is working: the front application, its focused element's role, the text before the
// caret and the selected text (unless the field is secure or secure keyboard entry is on), and in a
// Chromium-family browser or Safari the page URL. Synchronous, main thread; each accessibility call is
// bounded by the messaging timeout and the URL search by `BrowserURL::captureBudget`.
class ContextReader {
  public:
    // The text before the caret is fetched as at most this many UTF-16 units.
    static constexpr std::int64_t maxFetchUTF16 = 1000;

    ContextReader(const AX& ax, WebAccessibility& web, const BrowserURL& browserURL)
        : ax_(ax), web_(web), browserURL_(browserURL) {}

    helper::ipc::AppContext capture();

  private:
    std::optional<std::string> textBefore(const platform::AXElementRef& element) const;

    const AX ax_;
    WebAccessibility& web_;
    const BrowserURL& browserURL_;
};

}  // namespace tolva::app
