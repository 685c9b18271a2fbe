/*
 * Runs a child program with its standard streams on pipes and lets a test drive it. The
 * constructor builds pipes, environment and arguments, spawns the child and keeps the parent's
 * ends. Reads go through `fill`, which appends arriving bytes to a buffer under a deadline;
 * `readLine` consumes its buffer, while standard error's text stays in its own for later searches.
 * `status_` records that the child has been reaped, so the destructor kills and reaps it only if
 * `waitForExit` has not.
 */
#include "support/HelperProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolva::integration {

namespace {

// The message comes from errno, so call this right after the call it judges, before anything else
// can change errno.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

// Writes into the pipe until it holds no more. The descriptor is blocking again afterwards: the flag
// belongs to the pipe, which the child shares.
void fillPipe(int fd) {
    int flags = fcntl(fd, F_GETFL);
    check(fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
    const std::string filler(4096, '.');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
    // Whatever room a partial page left is taken byte by byte.
    while (::write(fd, ".", 1) > 0) {
    }
    // Both loops end on a failed write; EAGAIN tells a full pipe from a real error.
    check(errno == EAGAIN, "fill stderr");
    check(fcntl(fd, F_SETFL, flags) == 0, "fcntl");
}

}  // namespace

HelperProcess::HelperProcess(const Options& options) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original descriptors out of the child; the dup2 copies below lose
    // the flag. A child holding the write end of its own stdin would never see EOF there.
    check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
    if (options.fullStderr) {
        fillPipe(err[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // File actions run in the order they were added, so these closes come after the dup2 calls and
    // take effect on the new standard streams.
    for (int fd : options.closedAtExec) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (options.nonBlockingStreams) {
        // The flag belongs to the shared open pipe end, so the child inherits it through dup2.
        check(fcntl(in[0], F_SETFL, O_NONBLOCK) == 0 && fcntl(out[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
    }

    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        // An entry without '=' becomes a name with an empty value.
        env[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        env[name] = value;
    }
    // Removal comes last, so a name in both `environment` and `unset` is absent in the child.
    for (const auto& name : options.unset) {
        env.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    // The pointers refer into `entries`, which must be complete by now: growing it could move the
    // strings.
    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> command = options.command;
    if (command.empty()) {
        command.push_back(TOLVA_HELPER_PATH);
    }
    std::vector<char*> argv;
    for (auto& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int spawned = posix_spawnp(&pid_, command[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, where `check` looks for it.
    errno = spawned;
    check(spawned == 0, "posix_spawn");
    // The child's ends must go here: while the parent held a write end, reading would never reach
    // EOF after the child's exit.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    // The host's side: a write to a helper that has gone must not kill the test.
    signal(SIGPIPE, SIG_IGN);
}

HelperProcess::~HelperProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void HelperProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // A pipe may take only part of the bytes, so the loop goes on with the rest.
        ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        check(n > 0, "write to helper");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void HelperProcess::closeStdin() {
    close(stdin_);
    stdin_ = -1;
}

void HelperProcess::closeStdout() {
    close(stdout_);
    stdout_ = -1;
}

bool HelperProcess::fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd descriptor{fd, POLLIN, 0};
    // A deadline already past gives a timeout of 0: poll reports what is pending without waiting.
    int ready = poll(&descriptor, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready <= 0) {
        return false;
    }
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    // EOF and a read error both count as nothing more to read.
    if (n <= 0) {
        return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto lf = outBuffer_.find('\n');
        if (lf != std::string::npos) {
            std::string line = outBuffer_.substr(0, lf);
            outBuffer_.erase(0, lf + 1);
            return line;
        }
        // On failure an unfinished line stays in the buffer, and a later call can complete it.
        if (!fill(stdout_, outBuffer_, deadline)) {
            return std::nullopt;
        }
    }
}

std::vector<std::string> HelperProcess::readAll(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    // The timeout starts anew for each line, so it limits the silence between lines, not the whole
    // read.
    while (auto line = readLine(timeout)) {
        lines.push_back(*line);
    }
    return lines;
}

std::optional<int> HelperProcess::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Death by a signal is reported the shell's way: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string HelperProcess::errorOutput() {
    // With the current time as deadline, each call takes only what is already there.
    while (fill(stderr_, errBuffer_, std::chrono::steady_clock::now())) {
    }
    return errBuffer_;
}

bool HelperProcess::waitForErrorOutput(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The buffer is never emptied, so text that arrived before this call also matches.
    while (errBuffer_.find(text) == std::string::npos) {
        if (!fill(stderr_, errBuffer_, deadline)) {
            return false;
        }
    }
    return true;
}

}  // namespace tolva::integration
