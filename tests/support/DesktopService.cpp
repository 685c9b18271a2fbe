#include "support/DesktopService.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tolva::integration {

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// NUL-separated entries.
bool hasEntry(const std::string& entries, const std::string& entry) {
    std::size_t start = 0;
    while (start < entries.size()) {
        auto end = entries.find('\0', start);
        if (end == std::string::npos) {
            end = entries.size();
        }
        if (entries.compare(start, end - start, entry) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool matches(DesktopService service, const std::string& comm, const std::string& commandLine) {
    switch (service) {
        case DesktopService::soundServer:
            return comm == "pulseaudio";
        case DesktopService::xServer:
            return comm == "Xvfb";
        case DesktopService::sessionBus:
            return comm == "dbus-daemon" && hasEntry(commandLine, "--session");
        case DesktopService::accessibilityBus:
            return comm == "dbus-daemon" && commandLine.find("at-spi2") != std::string::npos;
    }
    return false;
}

}  // namespace

std::string_view nameOf(DesktopService service) {
    switch (service) {
        case DesktopService::soundServer:
            return "sound server";
        case DesktopService::xServer:
            return "X server";
        case DesktopService::sessionBus:
            return "session bus";
        case DesktopService::accessibilityBus:
            return "accessibility bus";
    }
    return "?";
}

std::optional<pid_t> findDesktopService(DesktopService service) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        return std::nullopt;
    }
    const std::string ours = std::string("XDG_RUNTIME_DIR=") + runtime;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        auto comm = readFile(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (matches(service, comm, readFile(entry.path() / "cmdline")) &&
            hasEntry(readFile(entry.path() / "environ"), ours)) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}

StoppedProcess::StoppedProcess(pid_t pid) : pid_(pid) {
    ::kill(pid_, SIGSTOP);
}

StoppedProcess::~StoppedProcess() {
    ::kill(pid_, SIGCONT);
}

}  // namespace tolva::integration
