#include "support/devhost_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

extern char** environ;

namespace quelt::testing {

DevHostChild spawn_devhost(const std::filesystem::path& exe, const std::filesystem::path& ui,
                           const std::string& token) {
    DevHostChild child;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string exe_text = exe.string();
    const std::string ui_text = ui.string();
    const char* argv[] = {exe_text.c_str(), "--ui", ui_text.c_str(), "--token", token.c_str(), nullptr};
    const int spawned = posix_spawn(&child.pid, exe_text.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        child.pid = -1;
        ADD_FAILURE() << "cannot start " << exe_text;
        return child;
    }

    // The ready line is the first and only line on standard output.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch m;
    const std::regex ready(R"(QUELT_DEVHOST http://127\.0\.0\.1:(\d+)/ )" + token);
    if (!std::regex_match(line, m, ready)) {
        ADD_FAILURE() << "unexpected ready line: " << line;
        return child;
    }
    child.port = std::stoi(m[1]);
    return child;
}

int end_child(pid_t& pid, int signal) {
    if (pid <= 0) return -1;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quelt::testing
