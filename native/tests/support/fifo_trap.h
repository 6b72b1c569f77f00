#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace quelt::testing {

// A FIFO at a path where code under test expects a file, for showing that the code never waits
// on it. Should something still wait after a few seconds, the trap opens the other end for a
// moment, which lets it go on, and remembers that it had to: blocked() is then true.
class FifoTrap {
public:
    explicit FifoTrap(const std::filesystem::path& path) : path_(path) {
        // A writer let go this way writes into a pipe nobody reads; that must fail, not kill us.
        ::signal(SIGPIPE, SIG_IGN);
        made_ = ::mkfifo(path.c_str(), 0644) == 0;
        watch_ = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!done_ && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (done_) return;
            // Opening both ends at once never blocks; closing again ends a waiting read.
            const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
            blocked_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (fd >= 0) ::close(fd);
        });
    }
    ~FifoTrap() {
        done_ = true;
        watch_.join();
    }
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool made() const { return made_; }
    bool blocked() const { return blocked_; }

private:
    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> blocked_{false};
    std::thread watch_;
};

}  // namespace quelt::testing
