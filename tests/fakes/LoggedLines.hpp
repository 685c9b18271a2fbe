#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"

namespace tolva::fakes {

// The lines logged while it exists (it is the installed log writer for that long). One at a time.
class LoggedLines {
  public:
    LoggedLines() { app::Log::install(&writer_); }
    ~LoggedLines() { app::Log::install(nullptr); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // Every line not yet taken, whole: "[tolva-helper] <level>: <message>" and LF.
    std::vector<std::string> lines() {
        EXPECT_TRUE(writer_.flush(std::chrono::seconds(5)));
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The messages logged since the last call, without the line's prefix and LF.
    std::vector<std::string> take() {
        static constexpr std::string_view prefix = "[tolva-helper] ";
        std::vector<std::string> taken;
        for (const auto& line : lines()) {
            taken.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        }
        std::lock_guard lock(mutex_);
        lines_.clear();
        return taken;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    app::LogWriter writer_{[this](std::string_view line) {
                               std::lock_guard lock(mutex_);
                               lines_.emplace_back(line);
                           },
                           1 << 20};
};

}  // namespace tolva::fakes
