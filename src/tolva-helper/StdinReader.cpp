#include "tolva-helper/StdinReader.hpp"

#include "platform/LineReader.hpp"

namespace tolva::app {

StdinReader::StdinReader(int fd, platform::TaskRunner& main, LineHandler onLine, std::function<void()> onEnd)
    : fd_(fd), main_(main), onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {}

void StdinReader::start() {
    // The thread copies what it needs: it may outlive this object's scope in main.
    std::thread([fd = fd_, &main = main_, onLine = onLine_, onEnd = onEnd_] {
        platform::LineReader reader(fd);
        while (auto line = reader.next()) {
            main.post([onLine, line = std::move(*line)] { onLine(line); });
        }
        main.post(onEnd);
    }).detach();
}

}  // namespace tolva::app
