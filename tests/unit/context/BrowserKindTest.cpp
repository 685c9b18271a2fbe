/*
 * Checks how application identifiers map to one of three browser families and how raw address text
 * becomes a URL or nothing. Both are table-driven: a loop passes each row to a static function of
 * BrowserKind and compares the optional result. The rows share no state and use non-fatal
 * expectations, so one bad row does not hide the next, and the streamed input tells which row
 * failed. A further test covers equality and hashing of the kinds.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "helper/context/BrowserKind.hpp"

namespace tolva::helper::context {
namespace {

// Converts to an empty optional of either element type, so both tables can use it for "no result".
constexpr auto none = std::nullopt;

// The whole identifier has to match. "com.google.Chrome.beta" is accepted but
// "com.google.Chrome.helper" is not, so matching on the prefix "com.google.Chrome" would break the
// last group of rows. Input is not trimmed either: "firefox " with its trailing space yields
// nothing.
TEST(BrowserKind, FromBundleOrDesktopEntryIdentifier) {
    struct Case {
        std::string_view bundleId;
        std::optional<BrowserKind> expected;
    };
    const Case cases[] = {
        {"com.apple.Safari", BrowserKind::safari},
        {"com.apple.SafariTechnologyPreview", BrowserKind::safari},
        {"com.google.Chrome", BrowserKind::chromium},
        {"com.google.Chrome.beta", BrowserKind::chromium},
        {"com.google.Chrome.dev", BrowserKind::chromium},
        {"com.google.Chrome.canary", BrowserKind::chromium},
        {"company.thebrowser.Browser", BrowserKind::chromium},
        {"com.brave.Browser", BrowserKind::chromium},
        {"com.microsoft.edgemac", BrowserKind::chromium},
        {"com.vivaldi.Vivaldi", BrowserKind::chromium},
        {"com.operasoftware.Opera", BrowserKind::chromium},
        {"org.chromium.Chromium", BrowserKind::chromium},
        {"org.mozilla.firefox", BrowserKind::firefox},
        {"org.mozilla.firefoxdeveloperedition", BrowserKind::firefox},
        // Linux desktop-entry identifiers.
        {"google-chrome", BrowserKind::chromium},
        {"google-chrome-beta", BrowserKind::chromium},
        {"google-chrome-unstable", BrowserKind::chromium},
        {"chromium", BrowserKind::chromium},
        {"chromium-browser", BrowserKind::chromium},
        {"brave-browser", BrowserKind::chromium},
        {"microsoft-edge", BrowserKind::chromium},
        {"vivaldi-stable", BrowserKind::chromium},
        {"opera", BrowserKind::chromium},
        {"firefox", BrowserKind::firefox},
        {"firefox-esr", BrowserKind::firefox},
        // Exact and case-sensitive.
        {"com.google.chrome", none},
        {"Firefox", none},
        {"firefox ", none},
        {"com.google.Chrome.helper", none},
        {"", none},
        {"org.gnome.gedit", none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserKind::from(c.bundleId), c.expected) << c.bundleId;
    }
}

// Needs a std::hash specialization that agrees with equality.
TEST(BrowserKind, BehavesAsAnEnumeration) {
    std::unordered_set<BrowserKind> kinds{BrowserKind::chromium, BrowserKind::safari, BrowserKind::firefox,
                                          BrowserKind::chromium};
    // Four values go in, but chromium is listed twice and must collapse into one entry.
    EXPECT_EQ(kinds.size(), 3u);
    BrowserKind kind = BrowserKind::firefox;
    EXPECT_EQ(kind, BrowserKind::firefox);
    EXPECT_NE(kind, BrowserKind::safari);
}

// Unlike the identifier lookup, this function trims its input, so the surrounding white space in a
// row is part of the case.
TEST(BrowserKind, NormalizeURL) {
    struct Case {
        std::string_view raw;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        // Accepted schemes come back trimmed and otherwise unchanged.
        {"  https://Example.COM/Some/Path?Query=Yes&b=2#Top\n",
         "https://Example.COM/Some/Path?Query=Yes&b=2#Top"},
        {"HTTP://EXAMPLE.COM/", "HTTP://EXAMPLE.COM/"},
        {"hTTpS://a", "hTTpS://a"},
        {"http://localhost:3000/x", "http://localhost:3000/x"},
        {"file:///home/user/page.html", "file:///home/user/page.html"},
        {"https://[::1]:8080/", "https://[::1]:8080/"},
        {"\u00a0\u3000https://example.com\u2028\t", "https://example.com"},  // Unicode white space
        // Non-ASCII text as address bars show it is parsed as its percent-encoded form and kept as is.
        {"https://de.wikipedia.org/wiki/Stra\u00dfe", "https://de.wikipedia.org/wiki/Stra\u00dfe"},
        {"\u4f8b\u5b50.\u6d4b\u8bd5/\u8def", "https://\u4f8b\u5b50.\u6d4b\u8bd5/\u8def"},
        // Scheme-less addresses with a full stop get https in front.
        {"example.com", "https://example.com"},
        {"news.example.org/a/b?c=d", "https://news.example.org/a/b?c=d"},
        {"example.com:8080/x", "https://example.com:8080/x"},  // "example.com" alone would read as a scheme
        {"192.168.1.1", "https://192.168.1.1"},
        // Nothing else.
        {"", none},
        {" \n\t", none},
        {"localhost", none},
        {"hello world", none},
        {"how to.use spaces", none},
        {"https://example.com/a b", none},
        {"chrome://newtab/", none},
        {"about:blank", none},
        {"edge://settings", none},
        {"https://exa<mple.com", none},      // outside the URL grammar even with https in front
        {"/path/to.file", none},             // no host with https in front
        {"https://example.com/\xff", none},  // invalid UTF-8
    };
    // Comparing optionals checks presence and text together: an empty string would not pass where
    // nothing is expected.
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserKind::normalizeURL(c.raw), c.expected) << c.raw;
    }
}

}  // namespace
}  // namespace tolva::helper::context
