// The detector program:
//   quelt --alert <sound file name | silent> --volume <0-100>
// It watches the camera (hand landmarks and a face detector, on the device, on XNNPACK's CPU
// kernels), applies the bite rule to each frame, appends one line per detection to the detection
// log and plays the alert unless it is "silent". "[READY]" goes to standard output once the
// camera delivers frames and the models have run once. It runs until it is terminated; a failure
// to start is one line on standard error and an exit code of its own (see README).
//
// Test switches: QUELT_DETECTOR_MOCK_CAMERA=1 takes a moving test pattern (no hand) instead of the
// camera; QUELT_DETECTOR_VIDEO=<file> plays a video file as the camera and ends with it;
// QUELT_DETECTOR_LANDMARKS names a JSON Lines file whose lines replace the landmarks of the frames
// taken, one line per frame, so a test can show the rule a bite without a person.
#include <glib-unix.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "alert_player.h"
#include "arguments.h"
#include "bite_rule.h"
#include "camera.h"
#include "detection_record.h"
#include "observation.h"
#include "pipeline.h"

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
};

constexpr int kStartTimeoutS = 60;
constexpr double kStatsEveryMs = 5000;
// Frames per second while no hand is in view, and while one is (a bite needs a few frames).
constexpr double kIdleFps = 2;
constexpr double kBusyFps = 4;
// The face moves little; its detector runs at most this often, and always when a hand is seen
// but no face is known.
constexpr double kFaceEveryMs = 2000;
// While no hand is in view the models look again only when the picture has changed since their
// last look (see vision::picture_moved), or after this long.
constexpr double kLookEveryMs = 3000;
// How soon to ask the camera again when a look is due but no frame has come yet.
constexpr guint kRetryMs = 25;
constexpr int kFingertips[] = {4, 8, 12, 16, 20};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::optional<fs::path> program_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
}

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

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

class Watcher {
public:
    Watcher(Arguments args, vision::Pipeline& vision, std::optional<std::deque<nlohmann::json>> fixture)
        : args_(std::move(args)), vision_(vision), fixture_(std::move(fixture)) {}

    int exit_code() const { return exit_code_; }
    bool is_ready() const { return ready_; }
    GMainLoop* loop = nullptr;

    void fail(int code, const std::string& text) {
        if (exit_code_ != 0 || stopping_) return;
        say(STDERR_FILENO, "Detector error: " + text);
        exit_code_ = code;
        g_main_loop_quit(loop);
    }

    void camera_failed(CameraFailure kind, const std::string& text) {
        switch (kind) {
            case CameraFailure::kNoCamera: return fail(kNoCamera, "no camera found (" + text + ")");
            case CameraFailure::kBusy:
                return fail(kCameraBusy, "the camera is in use by another program (" + text + ")");
            case CameraFailure::kPermission:
                return fail(kPermissionRefused, "access to the camera was refused (" + text + ")");
            case CameraFailure::kOther: return fail(kVisionFailed, "the camera could not be opened (" + text + ")");
        }
    }

    void stop(const std::string& why) {
        if (!why.empty()) say(STDOUT_FILENO, why);
        stopping_ = true;
        g_main_loop_quit(loop);
    }

    // Takes the newest frame when the next look is due. Returns how many milliseconds to wait
    // before asking again: until the next look, or a moment when no frame has come yet.
    guint poll(Camera& camera) {
        const double started = now_ms();
        if (started < next_due_) return wait_until(next_due_, started);
        const auto frame = camera.take_frame();
        if (!frame) return kRetryMs;
        try {
            look(frame->image(), started);
        } catch (const vision::ModelError& error) {
            fail(kVisionFailed, std::string("the vision step failed (") + error.what() + ")");
            return kRetryMs;
        }
        next_due_ = started + 1000 / (hands_in_view_ ? kBusyFps : kIdleFps);
        return wait_until(next_due_, now_ms());
    }

private:
    static guint wait_until(double due, double now) {
        return static_cast<guint>(std::max(due - now, static_cast<double>(kRetryMs)));
    }

    void look(const vision::Image& image, double started) {
        Observation seen;
        seen.ms = started;
        const auto thumbnail = vision::grey_thumbnail(image);
        const bool first = !ready_;
        bool looked = true;
        if (!first && !hands_in_view_ && !vision::picture_moved(last_look_, thumbnail) &&
            started - looked_at_ < kLookEveryMs) {
            looked = false;
            seen.face = face_;
        } else {
            last_look_ = thumbnail;
            looked_at_ = started;
            for (const auto& hand : vision_.find_hands(image)) {
                std::vector<Point> tips;
                for (int i : kFingertips) tips.push_back({hand[i].x, hand[i].y});
                seen.hands.push_back(std::move(tips));
            }
            if (first || started - face_at_ >= kFaceEveryMs || (!seen.hands.empty() && !face_)) {
                face_.reset();
                if (const auto face = vision_.find_face(image)) {
                    face_ = Face{{face->mouth.x, face->mouth.y}, face->width, face->height};
                }
                face_at_ = started;
                seen.face_fresh = true;
            }
            seen.face = face_;
        }
        const double work_ms = looked ? now_ms() - started : 0;
        hands_in_view_ = !seen.hands.empty();
        if (first) {
            ready_ = true;
            say(STDOUT_FILENO, "[READY] camera " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                   " and hand and face models set up; watching at 2-4 frames/s");
        }
        if (fixture_) {
            nlohmann::json line = fixture_->empty() ? nlohmann::json::object() : fixture_->front();
            if (!fixture_->empty()) fixture_->pop_front();
            const auto replaced = observation_from_json(line, started);
            if (!replaced) return say(STDERR_FILENO, "Ignored a frame with malformed landmarks");
            seen = *replaced;
        }
        count_frame(seen, looked, work_ms, started);
        if (!rule_.observe(seen)) return;
        ++detections_;
        const std::string line = local_timestamp() + " Nail biting detected (hand at mouth; detection " +
                                 std::to_string(detections_) + " of run " + std::to_string(::getpid()) + ")";
        append_detection_line(line);
        say(STDOUT_FILENO, "Detection recorded: " + line);
        play_alert(args_.alert, args_.volume);
    }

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
    vision::Pipeline& vision_;
    std::optional<std::deque<nlohmann::json>> fixture_;
    BiteRule rule_;
    bool ready_ = false;
    bool stopping_ = false;
    int exit_code_ = 0;
    long detections_ = 0;
    double next_due_ = 0;
    bool hands_in_view_ = false;
    std::vector<std::uint8_t> last_look_;
    double looked_at_ = 0;
    std::optional<Face> face_;
    double face_at_ = 0;
    double stats_since_ = 0;
    long frames_ = 0;
    long frames_with_hands_ = 0;
    long frames_looked_ = 0;
    double work_ms_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: %s --alert <sound file name|silent> --volume <0-100>\n", argv[0]);
        return kUsage;
    }
    say(STDOUT_FILENO, "Detector starting (alert " + args->alert + ", volume " + std::to_string(args->volume) + ")");

    std::optional<std::deque<nlohmann::json>> fixture;
    if (const char* path = env("QUELT_DETECTOR_LANDMARKS")) {
        fixture = read_fixture(path);
        if (!fixture) {
            say(STDERR_FILENO, std::string("Detector error: cannot read the landmark file ") + path);
            return kUsage;
        }
    }

    const auto dir = program_dir();
    std::unique_ptr<vision::Pipeline> vision;
    try {
        vision = std::make_unique<vision::Pipeline>((dir ? *dir : fs::path(".")) / "models");
    } catch (const vision::ModelError& error) {
        say(STDERR_FILENO,
            std::string("Detector error: the hand and face models could not be loaded (") + error.what() + ")");
        return kModelFailed;
    }

    gst_init(nullptr, nullptr);
    CameraSource source;
    const char* mock = env("QUELT_DETECTOR_MOCK_CAMERA");
    if (mock && std::string(mock) == "1") {
        source.kind = CameraSource::Kind::kTestPattern;
    } else if (const char* video = env("QUELT_DETECTOR_VIDEO")) {
        source.kind = CameraSource::Kind::kVideoFile;
        source.video_file = video;
    }

    Watcher watcher(*args, *vision, std::move(fixture));
    watcher.loop = g_main_loop_new(nullptr, FALSE);
    {
        Camera camera(source, Camera::Events{
                                  .failed = [&](CameraFailure kind,
                                                const std::string& text) { watcher.camera_failed(kind, text); },
                                  .ended = [&] { watcher.stop("The video ended"); },
                              });
        const auto stop = [](gpointer data) -> gboolean {
            static_cast<Watcher*>(data)->stop("");
            return G_SOURCE_REMOVE;
        };
        g_unix_signal_add(SIGTERM, stop, &watcher);
        g_unix_signal_add(SIGINT, stop, &watcher);
        g_timeout_add_seconds(
            kStartTimeoutS,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<Watcher*>(data);
                if (!w->is_ready()) {
                    w->fail(kVisionFailed,
                            "the camera delivered no frame within " + std::to_string(kStartTimeoutS) + " s");
                }
                return G_SOURCE_REMOVE;
            },
            &watcher);
        // One timer at a time, set for when the next look is due.
        struct Poll {
            Watcher* watcher;
            Camera* camera;
        } poll{&watcher, &camera};
        static gboolean (*const ask)(gpointer) = [](gpointer data) -> gboolean {
            auto* p = static_cast<Poll*>(data);
            g_timeout_add(p->watcher->poll(*p->camera), ask, data);
            return G_SOURCE_REMOVE;
        };
        g_timeout_add(kRetryMs, ask, &poll);

        // Started from the loop, so that a failure to start ends the loop that runs.
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<Camera*>(data)->start();
                return G_SOURCE_REMOVE;
            },
            &camera);
        g_main_loop_run(watcher.loop);
    }  // the camera goes first, which releases the device
    say(STDOUT_FILENO, watcher.exit_code() == 0 ? "Detector stopped" : "Detector ending after an error");
    // No static destructors: an alert may still be playing on its own thread.
    std::_Exit(watcher.exit_code());
}
