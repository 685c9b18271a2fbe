/*
 * Sends text through a pipe and checks how LineReader splits it into lines, strips line ends and
 * replaces lines over the maximum with a marker.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/LineReader.hpp"

namespace tolva::platform {
namespace {

// Every line of `input` as "text", or "<too long>", read with a maximum of 8 bytes.
std::vector<std::string> linesOf(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Writes from its own thread because 200000 bytes can exceed what a pipe holds; the write
    // would then block before anything reads. Closing the write end gives the reader its end of
    // input and ends the loop below.
    std::thread writer([&] {
        EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fds[1]);
    });
    LineReader reader(fds[0], 8);
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.push_back(line->tooLong ? "<too long>" : line->text);
    }
    writer.join();
    close(fds[0]);
    return lines;
}

TEST(LineReader, SplitsLinesAndDropsThoseOverTheMaximumWithoutHoldingThem) {
    using testing::ElementsAre;
    struct Case {
        std::string input;
        std::vector<std::string> lines;
    };
    // The maximum leaves out the line end, so 12345678 passes even with \r\n. An unterminated last
    // line still counts, while empty input gives no line.
    const Case cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"last\r", {"last"}},
        {"12345678\n123456789\nok\n", {"12345678", "<too long>", "ok"}},
        {"123456789\r\n", {"<too long>"}},
        {"12345678\r\n", {"12345678"}},
        {std::string(200000, 'x') + "\nafter\n", {"<too long>", "after"}},
        {"ok\n" + std::string(100, 'y'), {"ok", "<too long>"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linesOf(c.input), c.lines) << c.input.substr(0, 20);
    }
}

}  // namespace
}  // namespace tolva::platform
