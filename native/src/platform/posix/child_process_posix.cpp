#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/platform.h"

extern char** environ;

namespace quelt::platform {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

ExitStatus decode_wait_status(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

// Owns the spawn attributes and file actions so that every early return cleans them up.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    bool actions_ready = false;
    bool attr_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attr_ready) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::string ExitStatus::describe() const {
    if (code) return "exit status: " + std::to_string(*code);
    if (signal) {
        const char* name = sigabbrev_np(*signal);
        return "signal: " + std::to_string(*signal) + (name ? " (SIG" + std::string(name) + ")" : "");
    }
    return "unknown";
}

InputPipe::InputPipe(InputPipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputPipe& InputPipe::operator=(InputPipe&& other) noexcept {
    if (this != &other) {
        close_fd(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputPipe::~InputPipe() { close_fd(fd_); }

Result<std::size_t> InputPipe::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(errno_text(errno));
    }
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    // Both ends close-on-exec from the start, so a child started by another thread meanwhile
    // cannot inherit them; dup2 below clears the flag on the child's copies only.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return fail(errno_text(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        close_fd(out[0]);
        close_fd(out[1]);
        return fail(errno_text(e));
    }
    auto close_all = [&] {
        for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
    };

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    setup.actions_ready = rc == 0;
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err[1], STDERR_FILENO);
    // Descriptors that libraries opened without close-on-exec must not leak either.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (rc == 0 && !options.working_dir.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
    }
    if (rc == 0) {
        rc = posix_spawnattr_init(&setup.attr);
        setup.attr_ready = rc == 0;
    }
    // The host may block or ignore signals (the development host blocks SIGTERM for sigwait);
    // the child starts with a clean slate.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) {
        close_all();
        return fail(errno_text(rc));
    }

    std::vector<std::string> argv_text;
    argv_text.reserve(options.args.size() + 1);
    argv_text.push_back(options.program.string());
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    close_fd(out[1]);
    close_fd(err[1]);
    if (rc != 0) {
        close_all();
        return fail(errno_text(rc));
    }
    return ChildProcess(pid, out[0], err[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      exited_(std::exchange(other.exited_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
        exited_ = std::exchange(other.exited_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0 && !exited_) {
        // We let go of the process without killing it, but someone must collect its exit
        // status or it stays behind as a zombie.
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(pid_, &status, WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) {
            try {
                std::thread([pid = pid_] {
                    int st = 0;
                    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
            } catch (...) {
                // Without a thread the zombie stays until we exit; nothing else is harmed.
            }
        }
    }
    pid_ = -1;
    exited_.reset();
}

std::optional<InputPipe> ChildProcess::take_stdout() {
    if (out_fd_ < 0) return std::nullopt;
    return InputPipe(std::exchange(out_fd_, -1));
}

std::optional<InputPipe> ChildProcess::take_stderr() {
    if (err_fd_ < 0) return std::nullopt;
    return InputPipe(std::exchange(err_fd_, -1));
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (exited_) return exited_;
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return fail(errno_text(errno));
    if (done == 0) return std::optional<ExitStatus>{};
    exited_ = decode_wait_status(status);
    return exited_;
}

Result<void> ChildProcess::kill() {
    // Once collected, the number may already belong to another process: never signal it.
    if (exited_) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
    return {};
}

}  // namespace quelt::platform
