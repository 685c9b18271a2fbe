// Pastes as the host asks for them: `paste` and `readPasted` through the real binary into GTK fields and
// Chromium on the headless desktop, with the user's clipboard owned by another client before the paste and
// read back after the restore, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helper/ipc/NDJSON.hpp"
#include "support/ChromiumPage.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using helper::ipc::HelperToElectron;
using helper::ipc::PasteOutcome;

// clipboard() joins this path unquoted into a shell command line, so it must contain no spaces or
// shell characters; userCopy() passes it as an argument of its own.
const std::string clipboardTool = TOLVA_CLIPBOARD_TOOL_PATH;

// What a program writes to its standard output until it exits.
std::optional<std::string> output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    // The length from fread goes into append, so data with NUL bytes, such as an image, is kept
    // whole. A count of 0, at the end or on a read error, ends the loop.
    while (auto read = std::fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, read);
    }
    // A program that exits with an error gives none, whatever it wrote before, so a failed
    // clipboard read can't be mistaken for an empty clipboard.
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// The clipboard's data under `target`, read by another client.
std::optional<std::string> clipboard(const std::string& target) {
    // The single quotes keep the target one word for the shell, so its name must not contain one
    // itself.
    return output(clipboardTool + " read '" + target + "'");
}

// Googletest builds a new fixture for each test, so each has its own helper_ and its own
// directory_. Requests go out one at a time: a method writes one JSON line, then answer() reads on
// until the line with the same requestId comes.
class Paste : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs and tests that overlap out of each other's
        // files.
        directory_ = std::filesystem::temp_directory_path() /
                     ("tolva-paste-" + std::to_string(::getpid()) + "-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
        // The helper has to be up before the first request. A missing line is a fatal failure,
        // after which googletest doesn't run the test's body.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helper_.readLine()) << "start-up line " << i;
        }
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a directory that can't be removed
        // doesn't fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // A GTK window in front whose field has `text`, the caret at its end.
    std::unique_ptr<HelperProcess> window(const std::string& kind, const std::string& text = "") {
        HelperProcess::Options options;
        options.command = {"/usr/bin/python3", TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py",
                           kind, "--text", text};
        auto process = std::make_unique<HelperProcess>(options);
        // The keystroke below goes to whatever window has the focus, so it must wait until this
        // one reports that it is there.
        EXPECT_EQ(process->readLine(10s), "ready");
        // As the user would: the caret to the end (GTK may have moved it when the window got focus).
        EXPECT_EQ(std::system(kind == "textview" ? "xdotool key ctrl+End" : "xdotool key End"), 0);
        return process;
    }

    // Another client that owns the clipboard with these targets (the user's copy), until it goes.
    std::unique_ptr<HelperProcess> userCopy(const std::map<std::string, std::string>& targets) {
        HelperProcess::Options options;
        options.command = {clipboardTool, "own"};
        int index = 0;
        for (const auto& [target, bytes] : targets) {
            // The bytes travel in files because an argument can't hold a NUL byte or 3 MB. The
            // files are numbered, as a target such as image/png has a slash in it. The temporary
            // stream closes at the end of its statement, so the file is complete before the tool
            // starts.
            auto path = directory_ / ("target" + std::to_string(index++));
            std::ofstream(path, std::ios::binary) << bytes;
            options.command.push_back(target + "=" + path.string());
        }
        auto process = std::make_unique<HelperProcess>(options);
        EXPECT_EQ(process->readLine(5s), "ready");
        return process;
    }

    struct Result {
        PasteOutcome outcome = PasteOutcome::failed;
        bool verified = false;
    };

    // The answer to a paste of `text`, and the time it took.
    std::optional<Result> paste(const std::string& text, std::chrono::milliseconds* took = nullptr) {
        // The clock starts before the request is written, so the time covers the helper's whole
        // handling and the way there and back.
        const auto sent = std::chrono::steady_clock::now();
        helper_.writeLine(R"({"type":"paste","requestId":"p","text":)" + json(text) + "}");
        auto event = answer("p");
        // get_if also gives null when the answer holds another kind of event, so an unexpected
        // reply to this requestId fails here just as a missing one does.
        const auto* result = event ? std::get_if<HelperToElectron::PasteResult>(&event->value) : nullptr;
        if (result == nullptr) {
            ADD_FAILURE() << "no pasteResult";
            return std::nullopt;
        }
        // Written only when a result came; after a failure the caller's value is unchanged.
        if (took != nullptr) {
            *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          sent);
        }
        return Result{result->outcome, result->verified};
    }

    // None can mean that the helper answered without a text or that no fitting answer came; the
    // second also records a test failure.
    std::optional<std::string> readPasted() {
        helper_.writeLine(R"({"type":"readPasted","requestId":"r"})");
        auto event = answer("r");
        const auto* field = event ? std::get_if<HelperToElectron::PastedField>(&event->value) : nullptr;
        EXPECT_NE(field, nullptr);
        return field ? field->text : std::nullopt;
    }

    // Lines for other requests are read and dropped, so two requests must not be open at once. The
    // 10 seconds apply to each line, not to the whole wait: unrelated lines extend it.
    std::optional<HelperToElectron> answer(const std::string& requestId) {
        while (auto line = helper_.readLine(10s)) {
            // The id is searched for in the raw line before decoding, which relies on the helper
            // writing no space after the colon.
            if (line->find("\"requestId\":\"" + requestId + "\"") == std::string::npos) {
                continue;  // the permission poll's own reports
            }
            auto event = helper::ipc::NDJSON::decodeEventLine(*line);
            EXPECT_TRUE(event.ok()) << *line;
            return event.ok() ? std::optional(event.value()) : std::nullopt;
        }
        return std::nullopt;
    }

    // Escapes just the quote, the backslash and the line break, which would otherwise end the
    // request's line early. UTF-8 bytes beyond ASCII go through unchanged, as JSON allows; texts
    // with other control characters need escapes that this doesn't make.
    static std::string json(const std::string& text) {
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (c == '\n') {
                quoted += "\\n";
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }

    // Expects well-formed UTF-8: neither the continuation bytes nor the remaining length is
    // checked.
    static std::vector<char32_t> codePoints(const std::string& utf8) {
        std::vector<char32_t> points;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // The shift leaves the lead byte's payload bits. For "ü", bytes C3 BC, the length is 2
            // and the mask 0x1F, so the lead gives 3; the loop then makes (3 << 6) | 0x3C = 0xFC.
            char32_t point = length == 1 ? lead : lead & (0x7F >> length);
            for (int k = 1; k < length; ++k) {
                point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            }
            points.push_back(point);
            i += length;
        }
        return points;
    }

    // `text` as the window reports it: a JSON string with every character beyond ASCII escaped.
    static std::string reported(const std::string& text) {
        std::string quoted = "\"";
        char escape[16];
        // Four lower-case hex digits, since the result is compared with the window's report as
        // plain text.
        auto unit = [&](unsigned value) {
            std::snprintf(escape, sizeof escape, "\\u%04x", value);
            quoted += escape;
        };
        for (char32_t point : codePoints(text)) {
            if (point == '"' || point == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(point);
            } else if (point == '\n') {
                quoted += "\\n";
            } else if (point < 0x20) {
                unit(point);
            } else if (point < 0x80) {
                quoted += static_cast<char>(point);
            } else if (point < 0x10000) {
                unit(point);
            } else {
                unit(0xD800 + ((point - 0x10000) >> 10));
                unit(0xDC00 + ((point - 0x10000) & 0x3FF));
            }
        }
        return quoted + "\"";
    }

    // The text the window reports last within `wait`.
    static std::string lastText(HelperProcess& window, std::chrono::milliseconds wait = 1s) {
        // Reads until the window has been silent for `wait`, so that a report of a half-finished
        // change is replaced by the later one. It stays empty if the text never changed, which the
        // password test relies on.
        std::string last;
        while (auto line = window.readLine(wait)) {
            if (line->rfind("text ", 0) == 0) {
                last = line->substr(5);
            }
        }
        return last;
    }

    // The paste's log line.
    std::string traceLine() {
        std::string trace;
        // The log arrives on standard error, apart from the answer on standard output, so it may
        // still be on its way when paste() has returned.
        EXPECT_TRUE(helper_.waitForErrorOutput(" → ", 3s));
        std::string all = helper_.errorOutput();
        // The helper's error output grows over the whole test; searching from the end finds the
        // latest paste.
        auto at = all.rfind("paste: ");
        return at == std::string::npos ? "" : all.substr(at, all.find('\n', at) - at);
    }

    std::filesystem::path directory_;
    HelperProcess helper_;
};

// A PNG-like image of 3 MB, so that both its read and its restore go through INCR.
std::string largeImage() {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.reserve(3 << 20);
    // i * 131 alone would repeat every 256 bytes. Mixing in i >> 7, which changes every 128 bytes,
    // stretches the pattern to 32768 bytes, so a lost or shifted piece shows up in the comparison.
    for (std::size_t i = 0; bytes.size() < (3u << 20); ++i) {
        bytes += static_cast<char>((i * 131) ^ (i >> 7));
    }
    return bytes;
}

TEST_F(Paste, TextLandsVerifiedAndTheUsersClipboardComesBackByteForByte) {
    struct Case {
        std::string kind;
        std::string before;
        std::string text;
    };
    // The cases cover an empty field, text added behind existing text with characters of two,
    // three and four UTF-8 bytes, and line breaks in a field that takes several lines.
    const Case cases[] = {
        {"entry", "", "Hello world"},
        {"entry", "Dear team, ", "Grüße aus 東京 \U0001F44D\U0001F3FD"},
        {"textview", "first line\n", "zweite Zeile\ndritte Zeile — done"},
    };
    const std::string image = largeImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + ": " + c.text);
        // Two targets at once, so a restore that brings back just the text would be noticed.
        auto user = userCopy({{"UTF8_STRING", "the user's copy"}, {"image/png", image}});
        auto front = window(c.kind, c.before);

        auto result = paste(c.text);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, PasteOutcome::pasted);
        EXPECT_TRUE(result->verified);
        // The caret was at the end, so the pasted text must follow what was there, with nothing
        // replaced.
        EXPECT_EQ(lastText(*front), reported(c.before + c.text));
        EXPECT_THAT(traceLine(), testing::EndsWith("→ pasted (verified)"));

        std::this_thread::sleep_for(600ms);  // the restore, 500 ms after the paste
        EXPECT_EQ(clipboard("UTF8_STRING"), "the user's copy");
        auto restored = clipboard("image/png");
        ASSERT_TRUE(restored);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not 3 MB of image
        // data.
        EXPECT_TRUE(*restored == image) << "the image differs: " << restored->size() << " bytes";
        EXPECT_EQ(readPasted(), c.before + c.text);
        ::kill(front->pid(), SIGTERM);
        // The window must be gone before the next case opens its own, or the two could compete for
        // the focus.
        front->waitForExit();
    }
}

TEST_F(Paste, APasswordFieldGetsNoKeystrokeAndTheTextStaysOnTheClipboard) {
    auto user = userCopy({{"UTF8_STRING", "the user's copy"}});
    auto front = window("password");
    auto result = paste("hunter2");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, PasteOutcome::blocked);
    EXPECT_FALSE(result->verified);
    EXPECT_EQ(lastText(*front), "") << "nothing typed";
    // Longer than the 500 ms after which a successful paste restores the clipboard, so the next
    // check shows that no restore took place.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(clipboard("UTF8_STRING"), "hunter2");
    EXPECT_THAT(clipboard("TARGETS").value_or(""),
                testing::Not(testing::HasSubstr("x-kde-passwordManagerHint")))
        << "an ordinary copy, which history tools may keep";
    EXPECT_THAT(traceLine(), testing::HasSubstr("role=AXSecureTextField"));
    EXPECT_EQ(readPasted(), std::nullopt);
}

TEST_F(Paste, AnAbsentOrUnresponsiveFocusStillPastes) {
    auto user = userCopy({{"UTF8_STRING", "the user's copy"}});
    {
        // No window has been opened yet, so there is no field to check the text in: the paste
        // counts as done but not as verified.
        auto result = paste("to nowhere");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, PasteOutcome::pasted);
        EXPECT_FALSE(result->verified);
    }
    auto front = window("entry");
    ::kill(front->pid(), SIGSTOP);
    // The stopped process keeps its window and its focus but answers nothing, so the helper's
    // questions about the field run into their time limits.
    std::chrono::milliseconds took{};
    auto result = paste("to a stopped window", &took);
    ::kill(front->pid(), SIGCONT);
    // The window is continued before the first assertion, since a fatal failure would otherwise
    // leave the test with a stopped process.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, PasteOutcome::pasted);
    EXPECT_FALSE(result->verified);
    EXPECT_LT(took, 5s) << "each accessibility call is bounded";
}

TEST_F(Paste, ReadPastedGivesWhatTheUserMadeOfTheText) {
    auto front = window("entry");
    auto result = paste("Dictated");
    ASSERT_TRUE(result);
    // Fatal, because the typing below only makes sense behind a text that has landed.
    ASSERT_TRUE(result->verified);
    ASSERT_EQ(std::system("xdotool type --delay 5 ' and edited'"), 0);
    EXPECT_EQ(lastText(*front), reported("Dictated and edited"));
    EXPECT_EQ(readPasted(), "Dictated and edited");
}

TEST_F(Paste, AClipboardHistoryToolThatRewritesTheClipboardIsHandled) {
    struct Case {
        std::vector<std::string> mode;  // the tool's arguments
        std::string state;              // the trace's settle word
    };
    // A tool that honours the transient marker leaves the text alone; one that does not takes the clipboard
    // with the same text (a harmless touch) or replaces it once (undone by writing the text again).
    const Case cases[] = {
        {{"rewrite", "5"}, "pb=stable"},
        {{"rewrite", "--ignore-marker", "1"}, "pb=touched"},
        {{"replace", "--ignore-marker", "1", "from history"}, "pb=rewritten1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.front() + " " + c.mode[1]);
        HelperProcess::Options options;
        options.command = {clipboardTool};
        options.command.insert(options.command.end(), c.mode.begin(), c.mode.end());
        // Lives for one case only, so that two history tools never act on the clipboard at the
        // same time.
        HelperProcess tool(options);
        ASSERT_EQ(tool.readLine(5s), "ready");
        auto front = window("entry");
        auto result = paste("through the history tool");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, PasteOutcome::pasted);
        EXPECT_TRUE(result->verified);
        EXPECT_EQ(lastText(*front), reported("through the history tool"));
        EXPECT_THAT(traceLine(), testing::HasSubstr(c.state));
        ::kill(front->pid(), SIGTERM);
        front->waitForExit();
    }
}

TEST_F(Paste, HeldShiftDoesNotTurnTheChordIntoAnother) {
    auto front = window("entry");
    ASSERT_EQ(std::system("xdotool keydown Shift_L"), 0);
    auto result = paste("despite shift");
    // Released before the first assertion: a key left down would outlast this test and change the
    // keystrokes of later ones.
    std::system("xdotool keyup Shift_L");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, PasteOutcome::pasted);
    EXPECT_TRUE(result->verified);
    EXPECT_EQ(lastText(*front), reported("despite shift"));
    EXPECT_THAT(traceLine(), testing::HasSubstr("posted=hid"));
}

TEST_F(Paste, ChromiumInputsAndEditableSectionsTakeThePaste) {
    if (!ChromiumPage::installed()) {
        GTEST_SKIP() << "Chromium is not installed";
    }
    struct Case {
        std::string html;
        std::string role;
    };
    // The scripts use q and e directly, since a browser makes elements with an id available under
    // that name. collapse(e, 1) puts the caret behind the element's first child, the text "Notes:
    // ".
    const Case cases[] = {
        {"<!doctype html><title>input</title><input id=q autofocus><script>q.focus()</script>",
         "AXTextField"},
        {"<!doctype html><title>editable</title><div id=e contenteditable>Notes: </div><script>e.focus();"
         "getSelection().collapse(e, 1)</script>",
         "AXTextArea"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        ChromiumPage browser(c.html);
        // Chromium takes a few seconds to start and build its page's tree: until then the focus is its
        // window.
        std::optional<Result> result;
        EXPECT_TRUE(eventually(
            [&] {
                // Each round waits for its own answer before the next request goes out, so the
                // same requestId can be used again.
                helper_.writeLine(R"({"type":"getContext","requestId":"c"})");
                auto event = answer("c");
                const auto* context = event ? std::get_if<HelperToElectron::Context>(&event->value) : nullptr;
                return context && context->context.elementRole == c.role;
            },
            20s));
        result = paste("from the helper");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, PasteOutcome::pasted);
        EXPECT_TRUE(result->verified) << traceLine();
        // A substring, because the editable section also contains its "Notes: ".
        EXPECT_THAT(readPasted().value_or(""), testing::HasSubstr("from the helper"));
    }
}

}  // namespace
}  // namespace tolva::integration
