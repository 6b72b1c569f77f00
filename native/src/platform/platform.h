#pragma once

// The small operating-system seam. Subsystems reach the OS only through these calls; the
// implementations live in posix/ and (later) win32/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/result.h"

namespace quelt::platform {

namespace fs = std::filesystem;

// "linux", "windows", ... — the lower-case system name written at start-up.
std::string_view system_name();
// The processor architecture, e.g. "x86_64".
std::string_view architecture_name();

// The user's profile folder ($HOME here, %USERPROFILE% on Windows).
std::optional<fs::path> home_dir();
// The roaming application-data folder (XDG config home here, %APPDATA% on Windows).
std::optional<fs::path> roaming_data_dir();
// The user's Desktop folder (XDG desktop directory here, falling back to ~/Desktop).
std::optional<fs::path> desktop_dir();
// The per-user data folder for the web view's own storage (XDG data home here).
std::optional<fs::path> user_data_dir();

Result<fs::path> current_dir();
// The running executable's path, not made canonical.
std::optional<fs::path> executable_path();
// The folder the installer puts the application's resources under (the executable's folder on
// Linux and Windows).
std::optional<fs::path> resource_dir();
// The path with every link and "."/".." resolved; fails when the path does not exist.
Result<fs::path> canonical(const fs::path& path);

// File name of the detector program.
#if defined(_WIN32)
inline constexpr std::string_view kDetectorExecutableName = "quelt.exe";
#else
inline constexpr std::string_view kDetectorExecutableName = "quelt";
#endif

// The system's text for an error, followed by " (os error N)".
std::string error_text(std::error_code ec);
std::string errno_text(int err);

// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_to_utf8(const fs::path& path);

// A file opened once for appending: every write lands at the current end of the file, as one
// system call, so lines from several writers never interleave and nothing is buffered here.
class AppendFile {
public:
    static Result<AppendFile> open(const fs::path& path);
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Returns false when the system refused the write (a full disk, say).
    bool write(std::string_view bytes);

private:
    explicit AppendFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whole-file operations with the system's error text on failure.
Result<std::string> read_file(const fs::path& path);
Result<void> replace_file(const fs::path& path, std::string_view contents);
// Creates the file with these contents only when nothing exists at the path yet; answers false
// (and writes nothing) when something already does.
Result<bool> create_new_file(const fs::path& path, std::string_view contents);

// Why write_regular_file refused a path.
inline constexpr std::string_view kRefusedLink = "the target is a symbolic link";
inline constexpr std::string_view kRefusedNotRegular = "the target exists and is not a regular file";

// Creates or replaces the contents of a regular file, never through a symbolic link at the last
// component and never into a device, pipe or folder: those fail with a kRefused* text.
Result<void> write_regular_file(const fs::path& path, std::string_view contents);

// The reading end of a child's output pipe. Move-only; closed when destroyed.
class InputPipe {
public:
    InputPipe(InputPipe&& other) noexcept;
    InputPipe& operator=(InputPipe&& other) noexcept;
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    ~InputPipe();

    // Blocks until some bytes arrive; 0 at the end of the stream.
    Result<std::size_t> read(std::span<char> buffer);

private:
    friend class ChildProcess;
    explicit InputPipe(int fd) : fd_(fd) {}
    int fd_ = -1;
};

struct ExitStatus {
    std::optional<int> code;    // set when the process exited by itself
    std::optional<int> signal;  // set when a signal ended it (POSIX only)
    bool success() const { return code == 0; }
    // "exit status: 3" or "signal: 9 (SIGKILL)".
    std::string describe() const;
};

struct SpawnOptions {
    fs::path program;
    std::vector<std::string> args;  // without the program itself
    fs::path working_dir = fs::path();  // empty: ours
};

// A started child process: no shell, standard output and standard error each on a new pipe,
// standard input and the environment inherited, no other descriptor of ours inherited, default
// signal handling. Move-only. Destroying it releases our hold on the process without killing it.
class ChildProcess {
public:
    static Result<ChildProcess> spawn(const SpawnOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

    // Taken once each; empty afterwards.
    std::optional<InputPipe> take_stdout();
    std::optional<InputPipe> take_stderr();

    // Without waiting: the exit status once the process has ended, nullopt while it runs.
    Result<std::optional<ExitStatus>> try_wait();
    // Forced termination (SIGKILL here, exit code 1 on Windows). A process that has already
    // ended counts as terminated. Does not wait for it.
    Result<void> kill();

private:
    ChildProcess(int pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
    void release();

    int pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<ExitStatus> exited_;
};

}  // namespace quelt::platform
