#include "helper/context/BrowserKind.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <utility>

#include "helper/text/UTF8.hpp"
#include "helper/text/WhiteSpace.hpp"

namespace tolva::helper::context {
namespace {

constexpr std::pair<std::string_view, BrowserKind::Value> kinds[] = {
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
    // Desktop-entry identifiers of the same browsers on Linux; the Flatpak ones ("org.chromium.Chromium",
    // "com.brave.Browser", "org.mozilla.firefox") coincide with rows above.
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
};

// A parsed RFC 3986 URI reference over a string that outlives it.
class ParsedURI {
  public:
    explicit ParsedURI(std::string_view text) {
        const char* errorPosition = nullptr;
        parsed_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPosition) ==
                  URI_SUCCESS;
    }
    ~ParsedURI() {
        if (parsed_) {
            uriFreeUriMembersA(&uri_);
        }
    }
    ParsedURI(const ParsedURI&) = delete;
    ParsedURI& operator=(const ParsedURI&) = delete;

    // Empty when the text did not parse or is a relative reference.
    std::string_view scheme() const { return parsed_ ? range(uri_.scheme) : std::string_view{}; }
    std::string_view host() const { return parsed_ ? range(uri_.hostText) : std::string_view{}; }

  private:
    static std::string_view range(const UriTextRangeA& text) {
        if (text.first == nullptr || text.afterLast == nullptr) {
            return {};
        }
        return {text.first, static_cast<std::size_t>(text.afterLast - text.first)};
    }

    UriUriA uri_{};
    bool parsed_ = false;
};

// The URI that an IRI stands for, for parsing only: address bars show non-ASCII host names and paths
// decoded, which the URI grammar admits only percent-encoded (the IRI to URI mapping of RFC 3987). None for
// text that is not valid UTF-8, which is no IRI.
std::optional<std::string> asURI(std::string_view text) {
    if (!text::isValidUTF8(text)) {
        return std::nullopt;
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string uri;
    uri.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            uri.push_back(c);
        } else {
            uri += {'%', hexDigits[byte >> 4], hexDigits[byte & 0xF]};
        }
    }
    return uri;
}

bool isAcceptedScheme(std::string_view scheme) {
    std::string lower(scheme);
    // Schemes are ASCII by their grammar.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "http" || lower == "https" || lower == "file";
}

}  // namespace

std::optional<BrowserKind> BrowserKind::from(std::string_view bundleId) {
    for (const auto& [identifier, kind] : kinds) {
        if (identifier == bundleId) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<std::string> BrowserKind::normalizeURL(std::string_view raw) {
    std::string_view trimmed = text::trimWhiteSpace(raw);
    if (trimmed.empty() || trimmed.find(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> uri = asURI(trimmed);
    if (!uri) {
        return std::nullopt;
    }
    if (isAcceptedScheme(ParsedURI(*uri).scheme())) {
        return std::string(trimmed);
    }
    // Address bars show addresses without their scheme; a full stop tells a host name from a single word.
    if (trimmed.find('.') == std::string_view::npos) {
        return std::nullopt;
    }
    if (ParsedURI("https://" + *uri).host().empty()) {
        return std::nullopt;
    }
    return "https://" + std::string(trimmed);
}

}  // namespace tolva::helper::context
