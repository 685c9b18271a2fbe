/*
 * Decides whether an application is a Chromium-family browser or an Electron application and, if
 * so, sets an accessibility attribute on its element. `enable` filters first by pid, then by
 * bundle identifier, and probes the disk through `exists_` only when the identifier does not
 * settle it.
 */
#include "tolva-helper/WebAccessibility.hpp"

#include <filesystem>
#include <system_error>

#include "helper/context/BrowserKind.hpp"

namespace tolva::app {

using helper::context::BrowserKind;
using platform::AXError;
using platform::AXValue;

WebAccessibility::WebAccessibility(platform::Accessibility& accessibility, std::int32_t ownPid,
                                   PathExists exists)
    : accessibility_(accessibility), ownPid_(ownPid), exists_(std::move(exists)) {}

bool WebAccessibility::fileSystemHasPath(const std::string& path) {
    std::error_code error;
    // The error-code overload does not throw for a path that cannot be examined; it counts as
    // missing.
    return std::filesystem::exists(path, error);
}

bool WebAccessibility::isElectron(const platform::RunningApplication& app) const {
    // With an empty path the probes would look in the root directory, as in "/resources/app.asar".
    if (!app.bundlePath || app.bundlePath->empty()) {
        return false;
    }
    auto beside = [&](const char* name) { return exists_(*app.bundlePath + "/" + name); };
    return (beside("resources/app.asar") || beside("resources/app")) &&
           (beside("v8_context_snapshot.bin") || beside("LICENSES.chromium.html"));
}

void WebAccessibility::enable(const std::optional<platform::RunningApplication>& app,
                              const platform::AXElementRef& appElement) {
    if (!app || app->pid == ownPid_ || enabled_.contains(app->pid)) {
        return;
    }
    std::optional<BrowserKind> kind;
    if (app->bundleIdentifier) {
        kind = BrowserKind::from(*app->bundleIdentifier);
    }
    // Without a bundle identifier `kind` stays empty, which compares unequal to `chromium`, so the
    // Electron check decides.
    const bool browser = kind == BrowserKind::chromium;
    if (!browser && !isElectron(*app)) {
        return;
    }
    // Applications turned away above are not remembered and are examined again on the next call.
    enabled_.insert(app->pid);
    // Only a browser that does not accept the first attribute gets the second; an Electron
    // application is left as it is.
    if (accessibility_.setAttributeValue(appElement, "AXManualAccessibility", AXValue{true}) !=
            AXError::success &&
        browser) {
        accessibility_.setAttributeValue(appElement, "AXEnhancedUserInterface", AXValue{true});
    }
}

}  // namespace tolva::app
