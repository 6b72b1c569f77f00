#pragma once

// The small operating-system seam. Subsystems reach the OS only through these calls; the
// implementations live in posix/ and (later) win32/.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

}  // namespace quelt::platform
