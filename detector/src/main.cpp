// The stand-in detector. It keeps the detector program's side of the contract with the back end:
//   quelt --alert <sound file name | silent> --volume <0-100>
// "[READY]" on standard output once set up, one appended line per detection in the detection
// log ("<local YYYY-MM-DD HH:MM:SS> <free text>"), the alert played unless it is "silent", and
// it runs until it is killed. Tests and demos steer it through QUELT_DETECTOR_* variables.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "alert_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Arguments {
    std::string alert;
    int volume = 0;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    std::optional<std::string> alert;
    std::optional<int> volume;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--alert") {
            alert = argv[i + 1];
        } else if (key == "--volume") {
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(argv[i + 1], &end, 10);
            if (errno != 0 || end == argv[i + 1] || *end != '\0' || value < 0 || value > 100) return std::nullopt;
            volume = static_cast<int>(value);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 != 1 || !alert || !volume) return std::nullopt;
    return Arguments{*alert, *volume};
}

std::optional<long> env_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

// The data directory every part of the application agrees on: profile + AppData/Local/Quelt.
std::optional<fs::path> data_directory() {
#if defined(_WIN32)
    const char* profile = std::getenv("USERPROFILE");
#else
    const char* profile = std::getenv("HOME");
#endif
    if (profile == nullptr || *profile == '\0') return std::nullopt;
    return fs::path(profile) / "AppData" / "Local" / "Quelt";
}

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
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

void say(int fd, const std::string& line) { write_all(fd, line + "\n"); }

// N numbered lines on each stream, then one that is not valid UTF-8 on each.
void chatter(long count) {
    std::string out;
    std::string err;
    auto flush = [&] {
        write_all(STDOUT_FILENO, out);
        write_all(STDERR_FILENO, err);
        out.clear();
        err.clear();
    };
    for (long i = 1; i <= count; ++i) {
        out += "chatter stdout line " + std::to_string(i) + "\n";
        err += "chatter stderr line " + std::to_string(i) + "\n";
        if (out.size() >= 64 * 1024) flush();
    }
    out += "chatter stdout \xff\xfe not UTF-8\n";
    err += "chatter stderr \xff\xfe not UTF-8\n";
    flush();
}

class Detector {
public:
    explicit Detector(Arguments args) : args_(std::move(args)) {}

    void detect() {
        ++count_;
        const std::string line = local_timestamp() + " Nail biting detected (detection " + std::to_string(count_) +
                                 " of run " + std::to_string(::getpid()) + ", alert " + args_.alert + ")\n";
        append(line);
        say(STDOUT_FILENO, "Detection recorded: " + line.substr(0, line.size() - 1));
        standin::play_alert(args_.alert, args_.volume);
    }

private:
    void append(const std::string& line) {
        const auto dir = data_directory();
        if (!dir) return say(STDERR_FILENO, "Cannot record detection: no profile folder");
        std::error_code ec;
        fs::create_directories(*dir, ec);
        // Opened for each detection, so a log that was deleted meanwhile is created again, and
        // appended with one write, so a clearing by the back end loses nothing written after it.
        const fs::path log = *dir / "quelt_detections.log";
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return say(STDERR_FILENO, "Cannot record detection: " + std::string(std::strerror(errno)));
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n != static_cast<ssize_t>(line.size())) {
            say(STDERR_FILENO, "Cannot record detection: " + std::string(n < 0 ? std::strerror(errno) : "short write"));
        }
        ::close(fd);
    }

    Arguments args_;
    long count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: %s --alert <sound file name|silent> --volume <0-100>\n", argv[0]);
        return 2;
    }

    const long ready_ms = env_number("QUELT_DETECTOR_READY_MS").value_or(1500);
    const char* trigger_env = std::getenv("QUELT_DETECTOR_TRIGGER");
    const std::optional<fs::path> trigger =
        trigger_env != nullptr && *trigger_env != '\0' ? std::optional<fs::path>(trigger_env) : std::nullopt;
    const std::optional<long> every_ms = env_number("QUELT_DETECTOR_EVERY_MS");
    const std::optional<long> exit_ms = env_number("QUELT_DETECTOR_EXIT_MS");
    const int exit_code = static_cast<int>(env_number("QUELT_DETECTOR_EXIT_CODE").value_or(0));

    say(STDOUT_FILENO,
        "Stand-in detector starting (alert " + args->alert + ", volume " + std::to_string(args->volume) + ")");
    if (const long lines = env_number("QUELT_DETECTOR_CHATTER").value_or(0); lines > 0) chatter(lines);

    Detector detector(*args);
    const auto start = Clock::now();
    bool ready_sent = false;
    auto next_trigger_check = start;
    const long every = every_ms.value_or(0);
    auto next_detection = start + milliseconds(every);

    for (;;) {
        const auto now = Clock::now();
        if (!ready_sent && ready_ms >= 0 && now - start >= milliseconds(ready_ms)) {
            say(STDOUT_FILENO, "Stand-in detector: [READY] camera and model set up, watching");
            ready_sent = true;
        }
        if (trigger && now >= next_trigger_check) {
            next_trigger_check = now + milliseconds(100);
            std::error_code ec;
            if (fs::exists(*trigger, ec)) {
                fs::remove(*trigger, ec);
                detector.detect();
            }
        }
        if (every > 0 && now >= next_detection) {
            next_detection += milliseconds(every);
            detector.detect();
        }
        if (exit_ms && now - start >= milliseconds(*exit_ms)) {
            say(STDOUT_FILENO, "Stand-in detector exiting with code " + std::to_string(exit_code));
            // No static destructors: an alert may still be playing on its own thread.
            std::_Exit(exit_code);
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}
