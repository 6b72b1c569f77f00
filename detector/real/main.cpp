// The detector program:
//   quelt --alert <sound file name | silent> --volume <0-100>
// It watches the camera through the vision page (hand and face landmarks, on the device), applies
// the bite rule to each frame, appends one line per detection to the detection log and plays the
// alert unless it is "silent". "[READY]" goes to standard output once the camera delivers frames
// and both models have run once. It runs until it is terminated; a failure to start is one line
// on standard error and an exit code of its own (see README).
//
// Test-only environment: QUELT_DETECTOR_MOCK_CAMERA=1 uses WebKit's mock camera instead of a real
// one; QUELT_DETECTOR_LANDMARKS names a JSON Lines file whose lines replace the landmarks of the
// frames taken, one line per frame, so a test can show the rule a bite without a person.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "alert_player.h"
#include "arguments.h"
#include "bite_rule.h"
#include "detection_record.h"
#include "observation.h"
#include "vision_page.h"

namespace fs = std::filesystem;
using namespace detector;

namespace {

enum ExitCode : int {
    kUsage = 2,
    kNoCamera = 3,
    kCameraBusy = 4,
    kPermissionRefused = 5,
    kModelFailed = 6,
    kVisionFailed = 7,
    kNoDisplay = 8,
};

constexpr int kStartTimeoutS = 120;
constexpr double kStatsEveryMs = 5000;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

struct Failure {
    int code;
    std::string text;
};

Failure describe_failure(const std::string& kind, const std::string& message) {
    if (kind == "no-camera") return {kNoCamera, "no camera found (" + message + ")"};
    if (kind == "camera-busy") return {kCameraBusy, "the camera is in use by another program (" + message + ")"};
    if (kind == "permission") return {kPermissionRefused, "access to the camera was refused (" + message + ")"};
    if (kind == "model") return {kModelFailed, "the hand and face models could not be loaded (" + message + ")"};
    if (kind == "camera") return {kVisionFailed, "the camera could not be opened (" + message + ")"};
    return {kVisionFailed, "the vision step failed (" + message + ")"};
}

// The folder of the running program: the page and the models are installed beside it.
std::optional<fs::path> program_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

class Watcher {
public:
    Watcher(Arguments args, std::deque<nlohmann::json> fixture)
        : args_(std::move(args)), fixture_(std::move(fixture)) {}

    int exit_code() const { return exit_code_; }

    void ready(const nlohmann::json& message) {
        if (ready_) return;
        ready_ = true;
        say(STDOUT_FILENO, "[READY] camera " + std::to_string(message.value("width", 0)) + "x" +
                               std::to_string(message.value("height", 0)) +
                               " and hand and face models set up; watching at 2-4 frames/s");
    }

    void frame(const nlohmann::json& message) {
        const double ms = now_ms();
        nlohmann::json landmarks = message;
        if (fixture_active_) {
            landmarks = fixture_.empty() ? nlohmann::json::object() : fixture_.front();
            if (!fixture_.empty()) fixture_.pop_front();
        }
        const auto observation = observation_from_json(landmarks, ms);
        if (!observation) return say(STDERR_FILENO, "Ignored a frame with malformed landmarks");
        count_frame(*observation, message.value("looked", true), message.value("ms", 0.0), ms);
        if (!rule_.observe(*observation)) return;
        ++detections_;
        const std::string line = local_timestamp() + " Nail biting detected (hand at mouth; detection " +
                                 std::to_string(detections_) + " of run " + std::to_string(::getpid()) + ")";
        append_detection_line(line);
        say(STDOUT_FILENO, "Detection recorded: " + line);
        play_alert(args_.alert, args_.volume);
    }

    void failed(const std::string& kind, const std::string& message) {
        const Failure failure = describe_failure(kind, message);
        fail(failure.code, failure.text);
    }

    void fail(int code, const std::string& text) {
        if (exit_code_ != 0) return;
        say(STDERR_FILENO, "Detector error: " + text);
        exit_code_ = code;
        gtk_main_quit();
    }

    bool is_ready() const { return ready_; }
    void use_fixture() { fixture_active_ = true; }

private:
    // A line now and then, so the back end's view of the program's output shows it at work.
    void count_frame(const Observation& frame, bool looked, double work_ms, double ms) {
        if (stats_since_ == 0) stats_since_ = ms;
        ++frames_;
        if (!frame.hands.empty()) ++frames_with_hands_;
        if (looked) {
            ++frames_looked_;
            work_ms_ += work_ms;
        }
        const double span = ms - stats_since_;
        if (span < kStatsEveryMs) return;
        say(STDOUT_FILENO, "Watching: " + one_decimal(frames_ * 1000.0 / span) + " frames/s, hands in " +
                               std::to_string(frames_with_hands_) + " of " + std::to_string(frames_) +
                               " frames, models ran on " + std::to_string(frames_looked_) + " (" +
                               one_decimal(frames_looked_ > 0 ? work_ms_ / frames_looked_ : 0) + " ms each)");
        stats_since_ = ms;
        frames_ = frames_with_hands_ = frames_looked_ = 0;
        work_ms_ = 0;
    }

    Arguments args_;
    std::deque<nlohmann::json> fixture_;
    bool fixture_active_ = false;
    BiteRule rule_;
    bool ready_ = false;
    int exit_code_ = 0;
    long detections_ = 0;
    double stats_since_ = 0;
    long frames_ = 0;
    long frames_with_hands_ = 0;
    long frames_looked_ = 0;
    double work_ms_ = 0;
};

std::optional<std::deque<nlohmann::json>> read_fixture(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::deque<nlohmann::json> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_discarded()) return std::nullopt;
        lines.push_back(std::move(line));
    }
    return lines;
}

gboolean on_stop_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: %s --alert <sound file name|silent> --volume <0-100>\n", argv[0]);
        return kUsage;
    }
    say(STDOUT_FILENO, "Detector starting (alert " + args->alert + ", volume " + std::to_string(args->volume) + ")");

    std::deque<nlohmann::json> fixture;
    const char* fixture_path = std::getenv("QUELT_DETECTOR_LANDMARKS");
    const bool use_fixture = fixture_path != nullptr && *fixture_path != '\0';
    if (use_fixture) {
        auto lines = read_fixture(fixture_path);
        if (!lines) {
            say(STDERR_FILENO, std::string("Detector error: cannot read the landmark file ") + fixture_path);
            return kUsage;
        }
        fixture = std::move(*lines);
    }

    // The view is never shown; X11 (also through XWayland) lets it sit outside every screen. Nobody
    // reads it either, so it stays off the accessibility bus.
    gdk_set_allowed_backends("x11,*");
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (!gtk_init_check(&argc, &argv)) {
        say(STDERR_FILENO, "Detector error: no graphical session to run the vision step in");
        return kNoDisplay;
    }

    const auto dir = program_dir();
    const fs::path web_dir = dir ? *dir / "web" : fs::path("web");
    std::error_code ec;
    if (!fs::is_regular_file(web_dir / "index.html", ec)) {
        say(STDERR_FILENO,
            "Detector error: the hand and face models could not be loaded (" + web_dir.string() + " is missing)");
        return kModelFailed;
    }

    Watcher watcher(*args, std::move(fixture));
    if (use_fixture) watcher.use_fixture();
    {
        const char* mock = std::getenv("QUELT_DETECTOR_MOCK_CAMERA");
        VisionPage page(web_dir, mock != nullptr && std::string(mock) == "1",
                        VisionEvents{
                            .ready = [&](const nlohmann::json& m) { watcher.ready(m); },
                            .frame = [&](const nlohmann::json& m) { watcher.frame(m); },
                            .failed = [&](const std::string& kind, const std::string& m) { watcher.failed(kind, m); },
                        });

        g_unix_signal_add(SIGTERM, on_stop_signal, nullptr);
        g_unix_signal_add(SIGINT, on_stop_signal, nullptr);
        g_timeout_add_seconds(
            kStartTimeoutS,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<Watcher*>(data);
                if (!w->is_ready()) {
                    w->fail(kVisionFailed,
                            "the camera and models did not start within " + std::to_string(kStartTimeoutS) + " s");
                }
                return G_SOURCE_REMOVE;
            },
            &watcher);

        page.start();
        gtk_main();
    }  // the web view goes first, which ends its engine's processes and releases the camera
    say(STDOUT_FILENO, watcher.exit_code() == 0 ? "Detector stopped" : "Detector ending after an error");
    // No static destructors: an alert may still be playing on its own thread.
    std::_Exit(watcher.exit_code());
}
