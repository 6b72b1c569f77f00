/*
 * Starts a devhost process for a test, learns its port from the ready line on its standard output
 * and later ends it. The caller owns the returned pid and stderr_fd: end_child() collects the
 * first, read_captured_stderr() closes the second. Reading blocks until the last writer has closed
 * the pipe, so the child should be ended first.
 */
#include "support/devhost_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace quelt::testing {

namespace {

// One line from fd, or what came before the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return line;
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // A timeout or an interrupted poll goes round again, and the deadline check decides
        // whether to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

}  // namespace

DevHostChild spawn_devhost(const std::filesystem::path& exe, const std::filesystem::path& ui, const std::string& token,
                           ChildStderr err) {
    DevHostChild child;
    int out[2];
    int err_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps these descriptors out of the child; the copies made by dup2 below do not
    // carry the flag and stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || (err != ChildStderr::inherited && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe2 failed";
        return child;
    }
    if (err == ChildStderr::closed) {
        ::close(err_pipe[0]);
        // With no reader left, whatever the child writes to standard error fails.
        err_pipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (err_pipe[1] >= 0) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    const std::string exe_text = exe.string();
    const std::string ui_text = ui.string();
    const char* argv[] = {exe_text.c_str(), "--ui", ui_text.c_str(), "--token", token.c_str(), nullptr};
    const int spawned = posix_spawn(&child.pid, exe_text.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // A write end left open here would keep read_captured_stderr() from ever seeing the end.
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    child.stderr_fd = err_pipe[0];
    if (spawned != 0) {
        ::close(out[0]);
        child.pid = -1;
        ADD_FAILURE() << "cannot start " << exe_text;
        return child;
    }

    // The ready line is the first and only line on standard output.
    const std::string line = read_line(out[0], std::chrono::steady_clock::now() + std::chrono::seconds(20));
    ::close(out[0]);
    std::smatch m;
    // The token becomes part of the pattern unescaped, so it must not contain regex
    // metacharacters.
    const std::regex ready(R"(QUELT_DEVHOST http://127\.0\.0\.1:(\d+)/ )" + token);
    if (!std::regex_match(line, m, ready)) {
        ADD_FAILURE() << "no ready line within 20 s; got: " << line;
        // The child may still be running here, so its pid stays set for end_child().
        return child;
    }
    child.port = std::stoi(m[1]);
    return child;
}

std::string read_captured_stderr(DevHostChild& child) {
    std::string text;
    if (child.stderr_fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(child.stderr_fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.stderr_fd);
    child.stderr_fd = -1;
    return text;
}

int end_child(pid_t& pid, int signal) {
    // kill() takes 0 and negative values as process groups, or as all processes for -1.
    if (pid <= 0) return -1;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    // Gives the exit code, such as 3 after exit(3), but -1 for a child that a signal ended.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quelt::testing
