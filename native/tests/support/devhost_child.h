#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quelt::testing {

// What becomes of the development host's standard error.
enum class ChildStderr {
    inherited,
    captured,  // a pipe: read it with read_captured_stderr
    closed,    // a pipe whose reading end is closed before the host starts, as `| head -1` leaves it
};

// A quelt-devhost started as a real child process.
struct DevHostChild {
    pid_t pid = -1;
    int port = 0;        // 0 when it never announced itself (a test failure is recorded)
    int stderr_fd = -1;  // the captured standard error's reading end
};

// Starts exe with --ui and --token, inheriting the environment, and waits at most 20 s for its
// ready line.
DevHostChild spawn_devhost(const std::filesystem::path& exe, const std::filesystem::path& ui, const std::string& token,
                           ChildStderr err = ChildStderr::inherited);

// Everything the child wrote to its captured standard error until it closed it.
std::string read_captured_stderr(DevHostChild& child);

// Sends the signal, waits for the child and returns its exit code (-1 when it did not exit).
int end_child(pid_t& pid, int signal);

}  // namespace quelt::testing
