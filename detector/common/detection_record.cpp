#include "detection_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace detector {

std::optional<fs::path> data_directory() {
#if defined(_WIN32)
    // The wide environment: the narrow one holds the folder in the local code page, which cannot
    // spell every user's name.
    const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
    if (profile == nullptr || *profile == L'\0') return std::nullopt;
#else
    const char* profile = std::getenv("HOME");
    if (profile == nullptr || *profile == '\0') return std::nullopt;
#endif
    return fs::path(profile) / "AppData" / "Local" / "Quelt";
}

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void say(int fd, std::string_view line) {
    std::string text(line);
    text += '\n';
    write_all(fd, text);
}

void append_detection_line(const std::string& line) {
    const auto dir = data_directory();
    if (!dir) return say(STDERR_FILENO, "Cannot record detection: no profile folder");
    std::error_code ec;
    fs::create_directories(*dir, ec);
    // Opened for each detection, so a log that was deleted meanwhile is created again, and
    // appended with one write, so a clearing by the back end loses nothing written after it.
    const fs::path log = *dir / "quelt_detections.log";
#if defined(_WIN32)
    // Bytes as they are (no line-end translation), and not handed to the programs we start.
    const int fd = ::_wopen(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_BINARY | O_NOINHERIT, 0644);
#else
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
#endif
    if (fd < 0) return say(STDERR_FILENO, "Cannot record detection: " + std::string(std::strerror(errno)));
    const std::string text = line + "\n";
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size())) {
        say(STDERR_FILENO, "Cannot record detection: " + std::string(n < 0 ? std::strerror(errno) : "short write"));
    }
    ::close(fd);
}

}  // namespace detector
