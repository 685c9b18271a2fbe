// The application context as the host asks for it: `getContext` and `getBrowserUrl` through the real
// binary, with GTK windows and Debian's Chromium in front on the headless desktop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/ipc/NDJSON.hpp"
#include "support/ChromiumPage.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using helper::ipc::AppContext;
using helper::ipc::HelperToElectron;

// Asks the helper for the context of the window in front and for the browser URL of a pid, then
// compares the answers with windows whose content the tests chose. window() starts a GTK program
// with a given field, text and selection; ChromiumPage does the same job for a web page. context()
// and browserUrl() each send one request through ask(), which returns the next decoded event that
// is not a permissions report. The three start-up lines must be read first, or they would be taken
// for answers.
class Context : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helper_.readLine()) << "start-up line " << i;
        }
    }

    // A GTK window in front with the field `kind`, its text and its selection (code points).
    std::unique_ptr<HelperProcess> window(const std::string& kind, const std::string& text, int start,
                                          int end) {
        HelperProcess::Options options;
        options.command = {"/usr/bin/python3",
                           TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py",
                           kind,
                           "--text",
                           text,
                           "--select",
                           std::to_string(start),
                           std::to_string(end)};
        auto process = std::make_unique<HelperProcess>(options);
        // Waits until the program reports that it is ready, so that the context is not asked for
        // too early. The caller owns the process and has to end it.
        EXPECT_EQ(process->readLine(10s), "ready");
        return process;
    }

    // The next answer to `line`, decoded (none when it does not come or does not decode).
    std::optional<HelperToElectron> ask(const std::string& line) {
        // Answers are not matched by requestId, so only one request may be open at a time.
        helper_.writeLine(line);
        while (auto answer = helper_.readLine(5s)) {
            if (answer->find("\"type\":\"permissions\"") != std::string::npos) {
                continue;  // the poll's own reports
            }
            auto event = helper::ipc::NDJSON::decodeEventLine(*answer);
            EXPECT_TRUE(event.ok()) << *answer;
            return event.ok() ? std::optional(event.value()) : std::nullopt;
        }
        ADD_FAILURE() << "no answer to " << line;
        return std::nullopt;
    }

    AppContext context() {
        auto event = ask(R"({"type":"getContext","requestId":"c"})");
        const auto* context = event ? std::get_if<HelperToElectron::Context>(&event->value) : nullptr;
        EXPECT_NE(context, nullptr);
        // After a wrong or missing answer the test goes on with an empty context, and the caller's
        // comparisons fail without a null pointer being read.
        return context ? context->context : AppContext{};
    }

    std::optional<std::string> browserUrl(pid_t pid) {
        auto event = ask(R"({"type":"getBrowserUrl","requestId":"b","pid":)" + std::to_string(pid) + "}");
        const auto* url = event ? std::get_if<HelperToElectron::BrowserUrl>(&event->value) : nullptr;
        EXPECT_NE(url, nullptr);
        // None is a normal answer for a process that is not a browser; only an event of another
        // type fails the check above.
        return url ? url->url : std::nullopt;
    }

    HelperProcess helper_;
};

TEST_F(Context, FieldsOfAGtkWindowGiveTheirRoleTextBeforeTheCaretAndSelection) {
    // "cafe" + combining acute, a thumbs-up with a skin tone (two code points, four UTF-16 units).
    const std::string text = "cafe\u0301 \U0001F44D\U0001F3FD done";
    struct Case {
        std::string kind;
        int start, end;
        std::optional<std::string> role;
        std::optional<std::string> textBefore;
        std::optional<std::string> selected;
        bool secure;
    };
    // Offsets count code points: "cafe" is 0 to 3, the accent 4, a space 5, the thumb 6, its skin
    // tone 7, a space 8 and "done" 9 to 12. So 8 puts the caret right after the emoji, 9..13
    // selects "done", and 4 falls between the "e" and its accent. A caret at 0 gives an empty
    // textBefore, while a password field gives none at all.
    const Case cases[] = {
        {"entry", 8, 8, "AXTextField", "cafe\u0301 \U0001F44D\U0001F3FD", std::nullopt, false},
        {"entry", 0, 0, "AXTextField", "", std::nullopt, false},
        {"entry", 9, 13, "AXTextField", "cafe\u0301 \U0001F44D\U0001F3FD ", "done", false},
        {"textview", 4, 4, "AXTextArea", "cafe", std::nullopt, false},
        {"password", 3, 3, "AXSecureTextField", std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto front = window(c.kind, text, c.start, c.end);
        auto got = context();
        const auto label = c.kind + " " + std::to_string(c.start) + ".." + std::to_string(c.end);
        EXPECT_EQ(got.elementRole, c.role) << label;
        EXPECT_EQ(got.textBefore, c.textBefore) << label;
        EXPECT_EQ(got.selectedText, c.selected) << label;
        EXPECT_EQ(got.isSecureField, c.secure) << label;
        EXPECT_FALSE(got.secureInputActive) << label;
        EXPECT_NE(got.bundleId, "unknown") << label;
        EXPECT_FALSE(got.appName.empty()) << label;
        EXPECT_EQ(got.url, std::nullopt) << label << ": not a browser";
        EXPECT_EQ(browserUrl(front->pid()), std::nullopt) << label << ": not a browser";
        // The window must be gone before the next case opens its own, so that no earlier window
        // can be the one in front.
        kill(front->pid(), SIGTERM);
        front->waitForExit();
    }
    // Zero and negative numbers name no single process, but the request must still be answered,
    // without a URL.
    EXPECT_EQ(browserUrl(0), std::nullopt);
    EXPECT_EQ(browserUrl(-4), std::nullopt);
}

TEST_F(Context, AFocusedChromiumPageGivesItsUrlAndSoDoesItsPid) {
    if (!ChromiumPage::installed()) {
        GTEST_SKIP() << "needs Debian's chromium (scripts/install-deps)";
    }
    // The script focuses the input and puts the caret at offset 5, after the whole word, which is
    // why textBefore is expected to be "typed".
    ChromiumPage browser(
        "<!doctype html><title>tolva page</title><p>Some text</p><input id=q autofocus value=typed>"
        "<script>q.focus(); q.setSelectionRange(5, 5);</script>");
    const std::string url = browser.url();
    ASSERT_FALSE(url.empty()) << "the page server";

    // Chromium takes a few seconds to start and build its page's tree.
    AppContext got;
    // Both values are awaited, because the URL can be readable before the input has the focus. The
    // pauses add up to 20 s at most; after that the checks below show which value is still wrong.
    for (int attempt = 0; attempt < 40 && (got.url != url || got.elementRole != "AXTextField"); ++attempt) {
        std::this_thread::sleep_for(500ms);
        got = context();
    }
    EXPECT_EQ(got.url, url);
    EXPECT_EQ(got.bundleId, "chromium");
    EXPECT_EQ(got.elementRole, "AXTextField") << "the focused input";
    EXPECT_EQ(got.textBefore, "typed");
    EXPECT_EQ(browserUrl(browser.browserPid()), url);
}

}  // namespace
}  // namespace tolva::integration
