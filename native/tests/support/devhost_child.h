#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quelt::testing {

// A quelt-devhost started as a real child process.
struct DevHostChild {
    pid_t pid = -1;
    int port = 0;  // 0 when it never announced itself (a test failure is recorded)
};

// Starts exe with --ui and --token, inheriting the environment, and waits for its ready line.
DevHostChild spawn_devhost(const std::filesystem::path& exe, const std::filesystem::path& ui, const std::string& token);

// Sends the signal, waits for the child and returns its exit code (-1 when it did not exit).
int end_child(pid_t& pid, int signal);

}  // namespace quelt::testing
