#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::integration {

// The real tolva-helper binary, started the way the host starts it: commands to its standard input,
// events read from its standard output line by line, log lines collected from standard error.
class HelperProcess {
  public:
    // `environment` entries replace (or, with an empty value and `unset`, remove) inherited variables.
    struct Options {
        std::map<std::string, std::string> environment;
        std::vector<std::string> unset;
        // Another program to start the same way (test windows, tools); empty for tolva-helper.
        std::vector<std::string> command;
        // The child's standard input and output handed over in non-blocking mode.
        bool nonBlockingStreams = false;
        // Standard descriptors (0, 1, 2) the child starts with closed.
        std::vector<int> closedAtExec;
        // Standard error's pipe is full before the program starts, as if the host never read it: every
        // write to it blocks until `waitForErrorOutput` or `errorOutput` makes room.
        bool fullStderr = false;
    };

    HelperProcess() : HelperProcess(Options{}) {}
    explicit HelperProcess(const Options& options);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    void write(std::string_view bytes);
    void writeLine(std::string_view line) { write(std::string(line) + "\n"); }
    void closeStdin();
    void closeStdout();

    // The next event line without its LF, or none if nothing complete arrives in time (or at EOF).
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every line until the helper closes standard output.
    std::vector<std::string> readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the exit; the status, or none if it did not exit in time (then it is killed).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything written to standard error so far (reads what is pending).
    std::string errorOutput();
    // Reads standard error until what was written to it so far contains `text`; whether it did in time.
    bool waitForErrorOutput(std::string_view text,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

    pid_t pid() const { return pid_; }

  private:
    bool fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::optional<int> status_;
};

}  // namespace tolva::integration
