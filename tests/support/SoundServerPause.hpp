#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tolva::integration {

// Stops the headless desktop's sound server with SIGSTOP and lets it go on with SIGCONT; it always goes on
// when this object goes, so that a failing test does not leave the server stopped. The server is the
// pulseaudio process listening on the socket of PULSE_SERVER ("unix:/path"), found in /proc.
class SoundServerPause {
  public:
    SoundServerPause() : pid_(find()) {}
    ~SoundServerPause() { resume(); }
    SoundServerPause(const SoundServerPause&) = delete;
    SoundServerPause& operator=(const SoundServerPause&) = delete;

    // 0 when the server was not found.
    pid_t pid() const { return pid_; }
    bool stop() {
        stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0;
        return stopped_;
    }
    void resume() {
        if (stopped_) {
            ::kill(pid_, SIGCONT);
            stopped_ = false;
        }
    }

  private:
    static pid_t find() {
        const char* server = std::getenv("PULSE_SERVER");
        if (server == nullptr || std::string(server).rfind("unix:", 0) != 0) {
            return 0;
        }
        const std::string socket = "socket=" + std::string(server).substr(5);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream file(entry.path() / "cmdline", std::ios::binary);
            std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const auto program = cmdline.substr(0, cmdline.find('\0'));
            if (std::filesystem::path(program).filename() == "pulseaudio" &&
                cmdline.find(socket) != std::string::npos) {
                return static_cast<pid_t>(std::stoi(name));
            }
        }
        return 0;
    }

    pid_t pid_ = 0;
    bool stopped_ = false;
};

}  // namespace tolva::integration
