#include "real/frame_watch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "real/finger_points.h"

namespace quelt::detector_program {

FrameWatch::FrameWatch(vision::Pipeline& vision, std::optional<LandmarkFixture> fixture, std::function<double()> now_ms,
                       BiteRuleSettings rule)
    : vision_(vision), fixture_(std::move(fixture)), now_ms_(std::move(now_ms)), rule_(rule) {}

quelt::Result<FrameOutcome> FrameWatch::take(const vision::Image& image, double started,
                                             std::optional<double> frame_ms) {
    if (start_ms_ == 0) start_ms_ = started;
    FrameOutcome out;
    LookRecord& record = out.record;
    record.ms = started - start_ms_;
    Observation seen;
    seen.ms = started;
    if (frame_ms) {
        // A stamp can only run a little ahead of the clock that took its frame (the offset was
        // set on a frame taken late); one far ahead is a source that jumped forward.
        constexpr double kAheadMs = 1000;
        const double mapped = *frame_ms + stamp_offset_.value_or(0);
        if (!stamp_offset_ || mapped < last_frame_ms_ || mapped > started + kAheadMs)
            stamp_offset_ = started - *frame_ms;
        seen.ms = *frame_ms + *stamp_offset_;
    }
    last_frame_ms_ = seen.ms;
    record.frame_ms = seen.ms - start_ms_;
    const double frame_time = seen.ms;
    const auto thumbnail = vision::grey_thumbnail(image);
    last_glance_ = thumbnail;
    record.looked = schedule_.should_look(started, vision::picture_moved(last_look_, thumbnail));
    if (record.looked) {
        last_look_ = thumbnail;
        if (auto looked = look(image, started, record, seen); !looked) return quelt::fail(looked.error());
    }
    seen.face = face_;
    const double work_ms = record.looked ? now_ms_() - started : 0;
    out.first = !std::exchange(taken_, true);
    if (fixture_) {
        auto replaced = fixture_->next(frame_time);
        if (!replaced) {
            out.malformed_fixture = true;
            schedule_next(started);
            return out;
        }
        seen = std::move(*replaced);
    }
    out.stats = stats_.count(started, !seen.hands.empty(), record.looked, work_ms);
    record.detected = rule_.observe(seen);
    record.points = seen.hands;
    record.rule_face = rule_.face();
    record.at_mouth = rule_.was_at_mouth();
    record.held_ms = rule_.held_ms();
    schedule_.hand_measured(started, rule_.hand_from_mouth());
    schedule_next(started);
    return out;
}

void FrameWatch::schedule_next(double started) {
    next_due_ = schedule_.next_due(started, bite_can_count());
    glance_due_ = schedule_.next_glance(started, bite_can_count());
}

bool FrameWatch::glance(const vision::Image& image, double started) {
    const auto thumbnail = vision::grey_thumbnail(image);
    const auto& face = rule_.face();
    const bool arrived = face && vision::moved_near_face(last_glance_, thumbnail, image.width, image.height,
                                                         {{face->mouth[0], face->mouth[1]}, face->width, face->height});
    last_glance_ = thumbnail;
    glance_due_ = schedule_.next_glance(started, bite_can_count());
    return arrived;
}

Face moved_with(const Face& face, const vision::FaceFound& then, const vision::FaceFound& now) {
    // A hand over the mouth throws the face detector off: on one signer seen whole, a hand at the
    // chin made the box 15 % larger and moved it and the eyes it reports down by a fifth to a
    // quarter of the face's height while the face stayed still. The lips the landmark model drew
    // on the last good look stand until the face has plainly moved (`kKeptMoves`); then they move
    // with the point between the eyes, which the hand leaves clearer than the box, and scale with
    // the eyes' distance, kept within a quarter of the box's own change in scale (a head turning
    // changes the eyes' distance).
    const auto between = [](const vision::FaceFound& f) {
        return Point{(f.keypoints[0].x + f.keypoints[1].x) / 2, (f.keypoints[0].y + f.keypoints[1].y) / 2};
    };
    const auto eyes_apart = [](const vision::FaceFound& f) {
        return std::hypot(f.keypoints[0].x - f.keypoints[1].x, f.keypoints[0].y - f.keypoints[1].y);
    };
    const double box_scale = then.width > 0 ? now.width / then.width : 1;
    const double eyes_scale = eyes_apart(then) > 0 ? eyes_apart(now) / eyes_apart(then) : box_scale;
    const double scale = std::clamp(eyes_scale, box_scale / 1.25, box_scale * 1.25);
    const Point from = between(then);
    const Point to = between(now);
    constexpr double kKeptMoves = 0.3;  // of the face's height, or its scale by a quarter
    if (std::hypot(to[0] - from[0], to[1] - from[1]) < kKeptMoves * then.height && std::abs(scale - 1) < 0.25) {
        return face;
    }
    const auto move = [&](const Point& p) {
        return Point{to[0] + (p[0] - from[0]) * scale, to[1] + (p[1] - from[1]) * scale};
    };
    Face moved{move(face.mouth), face.width * scale, face.height * scale, {}};
    for (const Point& p : face.lips) moved.lips.push_back(move(p));
    return moved;
}

bool FrameWatch::bite_can_count() const { return rule_.face().has_value() && !rule_.waiting_for_hand_to_leave(); }

quelt::Result<void> FrameWatch::look(const vision::Image& image, double started, LookRecord& record,
                                     Observation& seen) {
    auto hands = vision_.find_hands(image, schedule_.another_hand_due(started));
    if (!hands) return quelt::fail(hands.error());
    record.hands = std::move(*hands);
    record.palm_ran = vision_.palm_ran();
    // A hand too small for the palm detector in the whole picture, about a small face.
    const auto& face = rule_.face();
    if (record.hands.empty() && record.palm_ran && face) {
        if (const auto area = vision::palm_area_about_face({face->mouth[0], face->mouth[1]}, face->width, image.width,
                                                           image.height)) {
            auto near_face = vision_.find_hands_in(image, *area);
            if (!near_face) return quelt::fail(near_face.error());
            record.hands = std::move(*near_face);
            record.palm_near_face = true;
        }
    }
    if (record.palm_ran) schedule_.palm_ran(started);
    for (const auto& hand : record.hands) {
        FingerPoints points = finger_points(hand);
        seen.hands.push_back(std::move(points.last_bones));
        seen.lower_bones.push_back(std::move(points.lower_bones));
    }
    if (schedule_.face_due(started, !record.hands.empty(), face_.has_value())) {
        record.face_ran = true;
        // The full-range face detector where a face matters: with a hand in view, or while no
        // face is trusted (a small face, whose hands may be too small for the palm detector
        // until it is known: see palm_area_about_face).
        auto face = vision_.find_face(image, face_check_.settings().min_score,
                                      (!record.hands.empty() || !face_) && schedule_.far_face_due(started));
        if (!face) return quelt::fail(face.error());
        record.face = std::move(*face);
        record.far_face_ran = vision_.far_face_ran();
        if (record.far_face_ran) schedule_.far_face_ran(started, vision_.far_face_found());
        face_.reset();
        if (record.face) {
            // The face landmarks say where the lips are, and whether what was found is a face at
            // all; they are asked only of a face that passes the cheaper tests.
            std::optional<vision::FaceLandmarks> landmarks;
            if (face_check_.plausible(*record.face, record.hands) == FaceVerdict::kTrusted) {
                auto found = vision_.find_face_landmarks(image, *record.face);
                if (!found) return quelt::fail(found.error());
                landmarks = std::move(*found);
            }
            record.verdict = face_check_.judge(*record.face, record.hands, landmarks.has_value(), started);
            const vision::Point2 mouth = record.face->mouth();
            if (record.verdict == FaceVerdict::kTrusted) {
                face_ = Face{{mouth.x, mouth.y}, record.face->width, record.face->height, {}};
                for (const vision::Point2& p : vision::lips_outline(*landmarks)) face_->lips.push_back({p.x, p.y});
                lips_seen_ = std::make_pair(*record.face, *face_);
            } else if (record.verdict == FaceVerdict::kKeptUnderHand && lips_seen_) {
                face_ = moved_with(lips_seen_->second, lips_seen_->first, *record.face);
            } else if (usable(record.verdict)) {
                face_ = Face{{mouth.x, mouth.y}, record.face->width, record.face->height, {}};
            }
        }
        const bool unconfirmed =
            record.verdict == FaceVerdict::kUnconfirmed || record.verdict == FaceVerdict::kCoveredUnconfirmed;
        schedule_.face_ran(started, record.face && unconfirmed);
        seen.face_fresh = true;
    }
    schedule_.looked(started, !record.hands.empty());
    return {};
}

}  // namespace quelt::detector_program
