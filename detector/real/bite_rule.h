#pragma once

#include <array>
#include <optional>
#include <vector>

namespace quelt::detector_program {

using Point = std::array<double, 2>;  // image pixels, y downwards

// The face as its detectors last saw it: the mouth point and the size of the face detector's
// box, and the outer edge of the lips from the face landmarks (empty where only the mouth point
// is known, as in a landmark file).
struct Face {
    Point mouth{};
    double width = 0;
    double height = 0;
    std::vector<Point> lips;
};

// What the vision step saw in one frame, at `ms` on a steady clock.
struct Observation {
    double ms = 0;
    std::vector<std::vector<Point>> hands;  // points along the fingers' last bones, each hand seen (finger_points.h)
    std::vector<std::vector<Point>> lower_bones;  // and along the bones below them: these count on the lips only
    std::optional<Face> face;                     // what the face detector found, when it ran on this frame
    bool face_fresh = false;                      // the face detector ran on this frame
};

struct BiteRuleSettings {
    // Where the lips are known, a point of a finger is at the mouth on the lips or within this
    // share of the face box's height of their outer edge (about a centimetre: the hand model puts
    // a fingertip at the pad, a little short of the nail's edge, and half a finger's thickness off
    // the skin it touches). On real video of signers whose face is a sixth of the picture wide,
    // fingertips touching the lower lip or the mouth's corner were traced 0.02-0.08 from the
    // outline, half of their looks beyond 0.04; fingertips resting on the chin under the lower lip
    // lie further out, 0.05 and more, and knuckles at the mouth's corner too.
    double lips_margin = 0.05;
    // After a bite, the hand has left the mouth once no point of it is within this share of the
    // face's height of the lips (about 3 cm): fingertips that wobble across the edge of the zone
    // above do not count the same bite again. Where only the mouth point is known, leaving is
    // leaving the zone.
    double leave_margin = 0.15;
    // Otherwise the mouth zone, in face-box sizes, about the face detector's mouth point: a point
    // of a finger counts as at the mouth within this distance to either side, above the mouth
    // point, and below it. The sides stop at about the mouth's corners; below is kept short so
    // that a hand resting on the chin stays outside; above reaches the top of the upper lip.
    double side = 0.20;
    double above = 0.20;
    double below = 0.10;
    // At the mouth this long before it counts, on the frames' own time stamps. Looks see a finger
    // at the lips only at moments: it arrived some time after the look before the first that saw
    // it there and stays until some time before the look after the latest. Each end is credited
    // with the interval to that neighbouring look (the one after taken as long as the one before),
    // at most `look_credit_ms`: so a contact as short as 0.3 s never reaches the hold (at most
    // 0.3 + 2 x 0.125 s), and one of 0.6 s seen on looks at most 0.125 s apart always does.
    double hold_ms = 600;
    double look_credit_ms = 125;
    // A frame or two without the hand at the mouth does not reset the hold: frames without a hand
    // (the hand model lost it at the lips) for up to `gap_ms`, and one look that saw it just off
    // the lips (the landmarks jitter), but not two in a row: a fingertip resting at the edge of
    // the lips that the looks find on it now and then is not held there.
    double gap_ms = 450;
    int looks_off_forgiven = 1;
    double cooldown_ms = 5000;   // no second detection this soon after one
    double face_keep_ms = 4000;  // the last face found stands in while the detector runs rarely or a hand covers it
};

// Fingers at the mouth, scaled by the face's size, held for a short time, then a cool-down;
// the hand has to leave the mouth before it can count again, so one bite is one detection.
class BiteRule {
public:
    explicit BiteRule(BiteRuleSettings settings = {}) : settings_(settings) {}

    // Feeds one frame; true when it completes a bite.
    bool observe(const Observation& frame);

    // Whether a point of a finger of `frame` lies in the mouth zone of `face`.
    bool at_mouth(const Observation& frame, const Face& face) const;

    // How far the finger point of `frame` nearest the mouth of `face` lies from it, in the face's
    // heights (see hand_from_mouth); infinity without one.
    static double distance_from_mouth(const Observation& frame, const Face& face);

    // How far `point` lies outside the outline `lips`, in pixels; negative inside it.
    static double distance_to_lips(const Point& point, const std::vector<Point>& lips);

    // The face the rule holds, and whether the last frame had a finger at its mouth.
    const std::optional<Face>& face() const { return face_; }
    bool was_at_mouth() const { return near_; }
    // How far the last frame's finger point nearest the mouth lay from it, in the face's heights:
    // from the lips' outline where they are known (0 on them), else from the mouth point; nullopt
    // without a face or a hand.
    std::optional<double> hand_from_mouth() const { return hand_from_mouth_; }
    // How long the finger has been at the mouth so far, as the hold measures it (0 when it is not).
    double held_ms() const { return held_ms_; }

    // After a bite has counted and until the hand leaves the mouth, no other bite can count.
    bool waiting_for_hand_to_leave() const { return !armed_; }

private:
    // Whether a point of a finger lies within `lips_margin` face heights of the lips (or, where
    // only the mouth point is known, in the zone about it).
    bool within(const Observation& frame, const Face& face, double lips_margin) const;

    BiteRuleSettings settings_;
    std::optional<Face> face_;
    double face_ms_ = 0;
    bool near_ = false;
    std::optional<double> hand_from_mouth_;
    double held_ms_ = 0;
    std::optional<double> previous_ms_;  // the frame before this one
    std::optional<double> near_since_;   // the credited start of the hold
    int looks_off_ = 0;                  // looks in a row since then that saw the hand off the lips
    double last_near_ms_ = 0;
    double last_close_ms_ = 0;
    bool armed_ = true;
    std::optional<double> last_detection_ms_;
};

}  // namespace quelt::detector_program
