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

ExitStatus decode_child_info(const siginfo_t& info) {
    ExitStatus out;
    if (info.si_code == CLD_EXITED) {
        out.code = info.si_status;
    } else {
        out.signal = info.si_status;
    }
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

struct ChildProcess::State {
    pid_t pid = -1;
    FileHandle out;
    FileHandle err;
    // Seen to have ended. It stays a zombie until released, which keeps its number, and so the
    // number of its process group, from being given to another process meanwhile.
    std::optional<ExitStatus> exited;
};

std::string ExitStatus::describe() const {
    if (code) return "exit status: " + std::to_string(*code);
    if (signal) {
        const char* name = sigabbrev_np(*signal);
        return "signal: " + std::to_string(*signal) + (name ? " (SIG" + std::string(name) + ")" : "");
    }
    return "unknown";
}

Result<std::size_t> InputPipe::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(pipe_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(errno_text(errno));
    }
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
    // The system would silently end such an argument at its NUL.
    for (const std::string& arg : options.args) {
        if (arg.find('\0') != std::string::npos) return fail(errno_text(EINVAL));
    }

    // Both ends close-on-exec from the start, so a child started by another thread meanwhile
    // cannot inherit them; dup2 below clears the flag on the child's copies only.
    int out_fds[2] = {-1, -1};
    int err_fds[2] = {-1, -1};
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
    FileHandle out_read(out_fds[0]);
    FileHandle out_write(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
    FileHandle err_read(err_fds[0]);
    FileHandle err_write(err_fds[1]);

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    setup.actions_ready = rc == 0;
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), STDERR_FILENO);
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
    // A group of its own: kill() ends the helpers the child starts together with it.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&setup.attr,
                                      POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    if (rc != 0) return fail(errno_text(rc));

    std::vector<std::string> argv_text;
    argv_text.reserve(options.args.size() + 1);
    argv_text.push_back(options.program.string());
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    // Our copies of the writing ends must go, or the readers would never see the end of a stream.
    out_write.reset();
    err_write.reset();
    if (rc != 0) return fail(errno_text(rc));
    auto state = std::make_unique<State>();
    state->pid = pid;
    state->out = std::move(out_read);
    state->err = std::move(err_read);
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

std::uint32_t ChildProcess::pid() const { return state_ ? static_cast<std::uint32_t>(state_->pid) : 0; }

void ChildProcess::release() {
    if (!state_) return;
    const std::unique_ptr<State> state = std::move(state_);
    // We let go of the process without killing it, but someone must collect its exit
    // status or it stays behind as a zombie.
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(state->pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != 0) return;
    try {
        std::thread([pid = state->pid] {
            int st = 0;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the zombie stays until we exit; nothing else is harmed.
    }
}

std::optional<InputPipe> ChildProcess::take_stdout() {
    if (!state_ || !state_->out) return std::nullopt;
    return InputPipe(std::move(state_->out));
}

std::optional<InputPipe> ChildProcess::take_stderr() {
    if (!state_ || !state_->err) return std::nullopt;
    return InputPipe(std::move(state_->err));
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (!state_) return fail("no child process");
    if (state_->exited) return state_->exited;
    // WNOWAIT: looked at, not collected (see State::exited).
    siginfo_t info{};
    int rc = 0;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(errno_text(errno));
    if (info.si_pid == 0) return std::optional<ExitStatus>{};
    state_->exited = decode_child_info(info);
    return state_->exited;
}

Result<void> ChildProcess::kill() {
    if (!state_) return fail("no child process");
    // Not yet collected, so both numbers are still the child's. The group goes first: the helpers
    // may outlive a child that ended by itself. The child itself once more, in case it left the group.
    if (::kill(-state_->pid, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
    if (::kill(state_->pid, SIGKILL) != 0 && errno != ESRCH) return fail(errno_text(errno));
    return {};
}

}  // namespace quelt::platform
