// The accessibility backend on Debian's Chromium: the page's web area and its URL, on a page served from
// 127.0.0.1. Chromium exposes its page tree only when accessibility was enabled on the bus before it
// started (the desktop session does that) and it runs with --force-renderer-accessibility.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/AtspiAccessibility.hpp"
#include "support/ChromiumPage.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using platform::AXElementRef;
using platform::AXError;
using platform::AXResult;
using platform::linuxdesktop::AccessibilityBus;
using platform::linuxdesktop::AtspiAccessibility;

// Finds the page of a running Chromium through the accessibility tree and checks that its web area
// reports the served URL. The fixture connects to the accessibility bus, then starts the browser;
// webAreas() walks down from the application's windows, and the test repeats that walk until one
// area's URL equals url_. The element found must then belong to the browser's pid, while the
// application element must refuse the same attribute. stringOf gives none for a failed read, a
// missing value or a value that is not a string, so comparing its result with a role name needs no
// error check.
std::optional<std::string> stringOf(const AXResult& result) {
    const auto* text = result.error == AXError::success && result.value
                           ? std::get_if<std::string>(&result.value->data)
                           : nullptr;
    return text ? std::optional(*text) : std::nullopt;
}

// A static page served on a free port of 127.0.0.1, and a Chromium showing it.
class AtspiChromium : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        if (!ChromiumPage::installed()) {
            GTEST_SKIP() << "needs Debian's chromium (scripts/install-deps)";
        }
        // ax_ is built on *bus_, so the bus has to exist first.
        bus_ = std::make_unique<AccessibilityBus>();
        ax_ = std::make_unique<AtspiAccessibility>(*bus_);
        ax_->waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
        page_ = std::make_unique<ChromiumPage>(
            "<!doctype html><title>tolva page</title><p>Some text</p><input id=q value=typed>");
        ASSERT_FALSE(page_->url().empty()) << "the page server";
        url_ = page_->url();
    }

    // The web areas under the application's windows, breadth first (hidden windows have empty ones).
    std::vector<AXElementRef> webAreas() {
        std::vector<AXElementRef> areas;
        auto application = ax_->application(page_->browserPid());
        auto windows = ax_->copyAttributeValue(application, "AXWindows");
        // A failed read gives an empty list, not a test failure: the caller polls, and the browser
        // may not have its windows on the bus yet.
        if (windows.error != AXError::success) {
            return areas;
        }
        std::vector<AXElementRef> queue;
        for (const auto& window : std::get<platform::AXArray>(windows.value->data)) {
            queue.push_back(std::get<AXElementRef>(window.data));
        }
        // The loop goes by index because push_back inside it can reallocate the queue, which would
        // invalidate iterators. The limit of 3000 elements ends the walk even when the tree is
        // huge or leads back to itself.
        for (std::size_t i = 0; i < queue.size() && i < 3000; ++i) {
            if (stringOf(ax_->copyAttributeValue(queue[i], "AXRole")) == "AXWebArea") {
                areas.push_back(queue[i]);
                // A web area's own subtree is not searched, so a document nested inside another
                // one is not listed.
                continue;
            }
            auto children = ax_->copyAttributeValue(queue[i], "AXChildren");
            // An element whose children cannot be read counts as a leaf, and the walk goes on with
            // the rest of the queue.
            if (children.error == AXError::success) {
                for (const auto& child : std::get<platform::AXArray>(children.value->data)) {
                    queue.push_back(std::get<AXElementRef>(child.data));
                }
            }
        }
        return areas;
    }

    std::string url_;
    std::unique_ptr<ChromiumPage> page_;
    // Members are destroyed in reverse order, so ax_ goes before the bus it was built on, and the
    // browser goes last.
    std::unique_ptr<AccessibilityBus> bus_;
    std::unique_ptr<AtspiAccessibility> ax_;
};

TEST_F(AtspiChromium, TheWebAreaGivesThePageURL) {
    // Keeps the last URL read even when it did not match, for the failure message. A match returns
    // at once, so area is then the element that gave this URL.
    std::optional<std::string> url;
    AXElementRef area;
    bool found = eventually(
        [&] {
            for (const auto& candidate : webAreas()) {
                auto value = ax_->copyAttributeValue(candidate, "AXURL");
                if (value.error == AXError::success) {
                    url = std::get<platform::AXURL>(value.value->data).absoluteString;
                    area = candidate;
                }
                if (url == url_) {
                    return true;
                }
            }
            return false;
        },
        30s);
    ASSERT_TRUE(found) << "last URL read: " << url.value_or("none");
    std::int32_t pid = 0;
    ASSERT_EQ(ax_->pid(area, pid), AXError::success);
    EXPECT_EQ(pid, page_->browserPid()) << "the page belongs to the browser process";
    EXPECT_EQ(ax_->copyAttributeValue(ax_->application(page_->browserPid()), "AXURL").error,
              AXError::attributeUnsupported)
        << "only a web document has a URL";
}

}  // namespace
}  // namespace tolva::integration
