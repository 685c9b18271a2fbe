// The X11 CLIPBOARD backend on the real desktop, against other clients of the selection: owners, a
// clipboard manager, a history tool and readers (clipboard_tool, xclip).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/Timer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/X11Pasteboard.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using platform::Pasteboard;
using Bytes = Pasteboard::Bytes;

Bytes bytesOf(std::string_view text) {
    Bytes bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::string textOf(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An image-sized blob (above one INCR chunk many times over), random so that no byte pattern hides a slip.
Bytes largeBlob(std::size_t size) {
    std::mt19937 random(42);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::byte>(random());
    }
    return bytes;
}

std::string writeFile(const std::string& name, const Bytes& bytes) {
    const std::string path =
        std::string(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp") + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// What another client reads under `type` (none when the owner refuses or nobody owns the clipboard).
std::optional<Bytes> readWith(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    Bytes bytes;
    std::byte buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<Bytes> toolRead(const std::string& type) {
    return readWith(std::string(TOLVA_CLIPBOARD_TOOL_PATH) + " read '" + type + "'");
}

class X11PasteboardTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // The backend's connection comes a moment after the connector's: it is there once a foreign owner
        // can be read.
        auto owner = tool({"own", "UTF8_STRING:=connected"});
        ASSERT_TRUE(eventually([&] { return readPlainText() == "connected"; }, 5s));
        // Each test starts with nobody owning the clipboard, that owner's going already counted.
        owner.reset();
        ASSERT_TRUE(eventually([&] { return readItems().empty(); }, 3s));
    }

    // Tasks still posted (a late answer) must run before the loop goes, which leaves the loop's pending
    // tasks on the shared GLib context.
    void TearDown() override {
        platform::Timer drain;
        drain.once(loop, 20ms, [this] { loop.quit(); });
        loop.run();
    }

    std::unique_ptr<HelperProcess> tool(std::vector<std::string> arguments) {
        HelperProcess::Options options;
        options.command = {TOLVA_CLIPBOARD_TOOL_PATH};
        options.command.insert(options.command.end(), arguments.begin(), arguments.end());
        auto process = std::make_unique<HelperProcess>(options);
        EXPECT_EQ(process->readLine(5s), "ready");
        return process;
    }

    // Runs the loop until `start`'s answer arrives, or fails the test after `limit`.
    template <typename T>
    std::optional<T> await(const std::function<void(std::function<void(T)>)>& start,
                           std::chrono::milliseconds limit = 2s) {
        std::optional<T> result;
        platform::Timer watchdog;
        watchdog.once(loop, limit, [this] { loop.quit(); });
        start([&](T value) {
            result = std::move(value);
            loop.quit();
        });
        if (!result) {
            loop.run();
        }
        EXPECT_TRUE(result.has_value()) << "no answer in time";
        return result;
    }

    std::vector<Pasteboard::Item> readItems() {
        return await<std::vector<Pasteboard::Item>>([this](auto done) { pasteboard.readItems(done); })
            .value_or(std::vector<Pasteboard::Item>{});
    }

    std::optional<std::string> readPlainText() {
        return await<std::optional<std::string>>([this](auto done) { pasteboard.readPlainText(done); })
            .value_or(std::nullopt);
    }

    // The helper's write as the paster makes it; the change count right after.
    std::int64_t put(std::vector<Pasteboard::Item> items) {
        pasteboard.clear();
        pasteboard.write(std::move(items));
        return pasteboard.changeCount();
    }

    // Another client sees `text` as the clipboard's plain text.
    static bool othersSee(const std::string& text) {
        return eventually([&] { return toolRead("UTF8_STRING") == bytesOf(text); }, 3s);
    }

    platform::linuxdesktop::GLibMainLoop loop;
    platform::linuxdesktop::X11Connector x11;
    platform::linuxdesktop::X11Pasteboard pasteboard{x11, loop};
};

TEST_F(X11PasteboardTest, ServesItsTextUnderEveryTextTargetAndTheMarkerVerbatim) {
    const std::string text = "Grüße, naïve café – 漢字";
    put({{{"UTF8_STRING", bytesOf(text)}, {pasteboard.transientType(), pasteboard.transientData()}}});
    ASSERT_TRUE(othersSee(text));

    struct Case {
        std::string target;
        std::optional<Bytes> served;
    };
    const Case cases[] = {
        {"text/plain;charset=utf-8", bytesOf(text)},
        {"text/plain", bytesOf(text)},
        {"TEXT", bytesOf(text)},
        // ISO 8859-1: what it lacks becomes '?'.
        {"STRING", bytesOf("Gr\xFC\xDF"
                           "e, na\xEF"
                           "ve caf\xE9 ? ??")},
        {"x-kde-passwordManagerHint", bytesOf("secret")},
        {"image/png", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toolRead(c.target), c.served) << c.target;
    }
    EXPECT_EQ(readWith("xclip -o -selection clipboard"), bytesOf(text));
    auto targets = toolRead("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(textOf(*targets),
              "TARGETS\nTIMESTAMP\nMULTIPLE\nUTF8_STRING\nx-kde-passwordManagerHint\n"
              "text/plain;charset=utf-8\ntext/plain\nSTRING\nTEXT\n");
    // Ours is answered from what was written, without asking the server.
    EXPECT_EQ(readPlainText(), text);
    EXPECT_EQ(readItems(),
              (std::vector<Pasteboard::Item>{
                  {{"UTF8_STRING", bytesOf(text)}, {"x-kde-passwordManagerHint", bytesOf("secret")}}}));
}

TEST_F(X11PasteboardTest, AForeignTextAndImageAreSnapshottedAndRestoredByteForByte) {
    const Bytes image = largeBlob(3 * 1024 * 1024 + 17);
    const std::string imagePath = writeFile("clipboard-image.bin", image);
    auto owner = tool({"own", "UTF8_STRING:=a picture", "image/png=" + imagePath});

    const auto start = std::chrono::steady_clock::now();
    auto snapshot = readItems();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("snapshot of a 3 MB image and its text: %lld ms\n", static_cast<long long>(took.count()));
    ASSERT_EQ(snapshot.size(), 1u);
    ASSERT_EQ(snapshot[0].size(), 2u);
    EXPECT_EQ(snapshot[0][0], (Pasteboard::Representation{"UTF8_STRING", bytesOf("a picture")}));
    EXPECT_EQ(snapshot[0][1].type, "image/png");
    EXPECT_TRUE(snapshot[0][1].data == image) << "image differs, " << snapshot[0][1].data.size() << " bytes";

    put({{{"UTF8_STRING", bytesOf("dictated")}}});
    EXPECT_EQ(owner->readLine(3s), "lost");
    ASSERT_TRUE(othersSee("dictated"));
    put(snapshot);
    ASSERT_TRUE(othersSee("a picture"));

    // Two readers at once, each through INCR.
    const std::string command = std::string(TOLVA_CLIPBOARD_TOOL_PATH) + " read image/png";
    std::optional<Bytes> first, second;
    std::thread other([&] { second = readWith(command); });
    first = readWith("xclip -o -selection clipboard -t image/png");
    other.join();
    EXPECT_TRUE(first == image);
    EXPECT_TRUE(second == image);
}

TEST_F(X11PasteboardTest, RequestorsThatVanishMidTransferAreDroppedAndOthersAreStillServed) {
    const Bytes image = largeBlob(3 * 1024 * 1024);
    put({{{"UTF8_STRING", bytesOf("an image")}, {"image/png", image}}});
    ASSERT_TRUE(othersSee("an image"));
    // More than the transfers served at once: kept ones would leave no room for the last reader.
    const int vanishing = static_cast<int>(platform::linuxdesktop::X11SelectionServer::maxTransfers) + 4;
    for (int i = 0; i < vanishing; ++i) {
        EXPECT_EQ(readWith(std::string(TOLVA_CLIPBOARD_TOOL_PATH) + " read --die-after 300000 image/png"),
                  std::nullopt);
    }
    EXPECT_TRUE(toolRead("image/png") == image);
}

TEST_F(X11PasteboardTest, TheChangeCountMovesOnceForEveryOwnerChange) {
    const std::int64_t before = pasteboard.changeCount();
    auto owner = tool({"own", "UTF8_STRING:=theirs"});
    EXPECT_TRUE(eventually([&] { return pasteboard.changeCount() == before + 1; }, 3s));

    // Ours counts at once, and the server's notice of it does not count again.
    const std::int64_t ours = put({{{"UTF8_STRING", bytesOf("ours")}}});
    EXPECT_EQ(ours, before + 2);
    EXPECT_EQ(owner->readLine(3s), "lost");
    ASSERT_TRUE(othersSee("ours"));
    EXPECT_EQ(readPlainText(), "ours");  // a round trip through the clipboard's thread after the notice
    EXPECT_EQ(pasteboard.changeCount(), ours);

    // A history tool that takes over every new content: one change of ours, one of its own.
    auto history = tool({"rewrite", "1"});
    put({{{"UTF8_STRING", bytesOf("copied by the tool")}}});
    EXPECT_EQ(history->readLine(3s), "rewrote copied by the tool");
    EXPECT_TRUE(eventually([&] { return pasteboard.changeCount() == ours + 2; }, 3s));
    EXPECT_EQ(readPlainText(), "copied by the tool");

    // An owner that goes away leaves nobody: that is a change too.
    auto leaving = tool({"own", "UTF8_STRING:=leaving"});
    EXPECT_TRUE(eventually([&] { return pasteboard.changeCount() == ours + 3; }, 3s));
    leaving.reset();
    EXPECT_TRUE(eventually([&] { return pasteboard.changeCount() == ours + 4; }, 3s));
    EXPECT_EQ(readItems(), std::vector<Pasteboard::Item>{});
}

TEST_F(X11PasteboardTest, AHistoryToolLeavesTransientContentAlone) {
    auto history = tool({"replace", "2", "the tool's own"});
    put({{{"UTF8_STRING", bytesOf("secret text")},
          {pasteboard.transientType(), pasteboard.transientData()}}});
    EXPECT_EQ(history->readLine(3s), "skipped");
    put({{{"UTF8_STRING", bytesOf("plain text")}}});
    EXPECT_EQ(history->readLine(3s), "replaced the tool's own");
    EXPECT_TRUE(eventually([&] { return readPlainText() == "the tool's own"; }, 3s));
}

TEST_F(X11PasteboardTest, AnOwnerThatDiesMidTransferLeavesOnlyWhatArrived) {
    const std::string imagePath = writeFile("clipboard-dying.bin", largeBlob(3 * 1024 * 1024));
    auto owner =
        tool({"own", "--die-after", "1000000", "UTF8_STRING:=before the image", "image/png=" + imagePath});
    const auto start = std::chrono::steady_clock::now();
    // The watchdog only keeps a broken bound from hanging the test.
    auto snapshot =
        await<std::vector<Pasteboard::Item>>([this](auto done) { pasteboard.readItems(done); }, 1s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("snapshot of an owner that died mid-transfer: %lld ms\n",
                static_cast<long long>(took.count()));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, (std::vector<Pasteboard::Item>{{{"UTF8_STRING", bytesOf("before the image")}}}));
}

TEST_F(X11PasteboardTest, ReadsTheForeignPlainText) {
    const std::string imagePath = writeFile("clipboard-small.bin", bytesOf("\x89PNG"));
    struct Case {
        std::vector<std::string> offers;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {{"text/plain;charset=utf-8:=second choice", "UTF8_STRING:=first choice"}, "first choice"},
        {{"text/plain;charset=utf-8:=the fallback"}, "the fallback"},
        {{"image/png=" + imagePath}, std::nullopt},
        {{"UTF8_STRING:="}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"own"};
        arguments.insert(arguments.end(), c.offers.begin(), c.offers.end());
        auto owner = tool(arguments);
        EXPECT_EQ(readPlainText(), c.text) << c.offers[0];
    }
    // The last owner has gone: nobody owns the clipboard.
    EXPECT_TRUE(eventually(
        [&] { return readWith("xclip -o -selection clipboard 2>/dev/null") == std::nullopt; }, 3s));
    EXPECT_EQ(readPlainText(), std::nullopt);
    EXPECT_EQ(readItems(), std::vector<Pasteboard::Item>{});
}

TEST_F(X11PasteboardTest, HandsItsContentToAClipboardManagerAtExit) {
    EXPECT_EQ(pasteboard.handOff(500ms), Pasteboard::HandOff::nothingHeld) << "the clipboard is another's";
    const Bytes image = largeBlob(3 * 1024 * 1024);
    put({{{"UTF8_STRING", bytesOf("keep me")}, {"image/png", image}}});
    ASSERT_TRUE(othersSee("keep me"));
    EXPECT_EQ(pasteboard.handOff(500ms), Pasteboard::HandOff::noManager);

    auto silent = tool({"manager", "--silent"});
    EXPECT_EQ(pasteboard.handOff(300ms), Pasteboard::HandOff::failed);
    silent.reset();

    auto manager = tool({"manager"});
    EXPECT_EQ(pasteboard.handOff(2s), Pasteboard::HandOff::handedOver);
    EXPECT_EQ(manager->readLine(3s),
              "saved UTF8_STRING image/png text/plain;charset=utf-8 text/plain STRING TEXT");
    // The manager holds the copy now, the image byte for byte.
    EXPECT_TRUE(toolRead("image/png") == image);
    EXPECT_EQ(toolRead("UTF8_STRING"), bytesOf("keep me"));
}

}  // namespace
}  // namespace tolva::integration
