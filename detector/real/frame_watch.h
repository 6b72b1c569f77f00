#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "real/bite_rule.h"
#include "real/face_check.h"
#include "real/landmark_fixture.h"
#include "real/look_schedule.h"
#include "real/look_trace.h"
#include "real/watch_stats.h"
#include "vision/pipeline.h"

namespace quelt::detector_program {

// What one frame came to.
struct FrameOutcome {
    bool first = false;                // the first frame taken: the detector is now set up
    bool malformed_fixture = false;    // the landmark file's line for it had another shape; nothing more was made of it
    std::optional<std::string> stats;  // the "Watching: ..." line, when one is due
    LookRecord record;                 // for the trace; record.detected: the bite rule fired
};

// Everything the detector makes of the frames it takes: whether to look (the look schedule), the
// models, whether the face is trusted, the landmark fixture in place of the models' hands and
// face, the bite rule and the statistics. It writes nothing; the caller says what the outcome
// asks for. Not thread-safe.
class FrameWatch {
public:
    // `now_ms` reads the steady clock the frame times are on, for the time the models took.
    FrameWatch(vision::Pipeline& vision, std::optional<LandmarkFixture> fixture, std::function<double()> now_ms,
               BiteRuleSettings rule = {});

    // When the next look is due, on the caller's clock, and the next glance if it comes first.
    double next_due() const { return glance_due_ ? std::min(*glance_due_, next_due_) : next_due_; }
    double next_look() const { return next_due_; }

    // A glance at a frame taken at `started`, between looks while no hand is in view: whether
    // something crossed the band about the face since the last glance or look (a hand arriving),
    // so that the frame is to be taken now.
    bool glance(const vision::Image& image, double started);

    // Takes a frame at `started`; `frame_ms` is the time stamp the camera gave it, on a clock of
    // its own (nullopt: none), which the bite rule measures the hold by. Fails when a model's run
    // fails.
    quelt::Result<FrameOutcome> take(const vision::Image& image, double started,
                                     std::optional<double> frame_ms = std::nullopt);

private:
    quelt::Result<void> look(const vision::Image& image, double started, LookRecord& record, Observation& seen);
    bool bite_can_count() const;
    void schedule_next(double started);

    vision::Pipeline& vision_;
    std::optional<LandmarkFixture> fixture_;
    std::function<double()> now_ms_;
    LookSchedule schedule_;
    FaceCheck face_check_;
    BiteRule rule_;
    WatchStats stats_;
    bool taken_ = false;
    double next_due_ = 0;
    std::optional<double> glance_due_;
    std::vector<std::uint8_t> last_glance_;
    double start_ms_ = 0;
    // Turns the camera's time stamps into the caller's clock, set on the first stamped frame and
    // again should the stamps go back or leap ahead of that clock (a source that restarted or was
    // opened again).
    std::optional<double> stamp_offset_;
    double last_frame_ms_ = 0;
    std::vector<std::uint8_t> last_look_;
    std::optional<Face> face_;
    // The last face whose lips the landmark model found, as its detector found it and as the
    // rule measured it: a face kept under a hand has these lips, moved with its box.
    std::optional<std::pair<vision::FaceFound, Face>> lips_seen_;
};

// `face`, measured on the face detector's find `then`, moved and scaled to `now` with the eyes.
Face moved_with(const Face& face, const vision::FaceFound& then, const vision::FaceFound& now);

}  // namespace quelt::detector_program
