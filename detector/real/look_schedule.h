#pragma once

#include <optional>

namespace quelt::detector_program {

struct LookScheduleSettings {
    // Frames per second looked at while no hand is in view, and while one is or just was and a
    // bite can count (a bite needs a few frames). Without a face to measure the hand against no
    // bite can count, and the slower rate still finds the face within a second; nor can one while
    // the hand of the bite just counted stays at the mouth, and the slower rate still sees it leave.
    double idle_fps = 2;
    double busy_fps = 4;
    // And while a finger is within `close_within` face heights of the lips (about a face height:
    // a hand on its way to the mouth or resting near it) and a bite can count, or was within the
    // last `close_recent_ms` (the hand model can lose a hand for a frame at the lips): a contact
    // that short of the hold is then seen on enough looks (bite_rule.h's look_credit_ms).
    double close_fps = 10;
    double close_within = 1.0;
    double close_recent_ms = 500;
    // A hand that rests near the mouth, its nearest finger's distance from the lips changing by
    // no more than `rest_within` face heights for `rest_after_ms` (fingertips on the chin, a chin
    // on a hand), is looked at at the busy rate again until it moves: a finger has to move to
    // reach the lips, and the look that sees it move brings the fast rate back. Within
    // `at_lips` of them it is looked at fast however still it is (a hold may be running).
    double rest_within = 0.03;
    double rest_after_ms = 1000;
    double at_lips = 0.06;
    // Between looks that come slower than this while a bite can count (no hand in view, a hand
    // further off than `close_within`, or one resting near the mouth), the newest frame is
    // glanced at this often: a thumbnail compared with the last glance's about the face, and a
    // look at once when something crossed the band a hand comes through (a hand arriving, or
    // leaving its rest for the lips). Without this the first look at a hand that goes straight to
    // the lips came up to 1 / idle_fps late (from out of view) or 1 / busy_fps late (a signing hand
    // in view, or one resting on the chin), and that much of the contact was lost: on a signer's
    // finger going from a face height and more away to the mouth's corner, the look that glances
    // brought caught the contact, which the looks at the busy rate alone missed. Signing in front
    // of the face, the hand crosses the band all the time, and the glances then bring more looks.
    // 0 turns it off.
    double glance_fps = 10;
    // How long after a hand was last seen the busy rate holds and every frame is looked at: a
    // hand the models lost may still be there, at the mouth.
    double hand_recent_ms = 3000;
    // While no hand has been seen lately, a frame whose picture has not changed since the last
    // look is skipped, but never for longer than this.
    double still_look_every_ms = 3000;
    // The face moves little: its detector runs at most this often, and on every look while a hand
    // is in view and no face is trusted.
    double face_every_ms = 2000;
    // The full-range face detector, asked when the short-range one finds no firm face, costs about
    // a third of a whole look: while it finds nothing (a hand held up with no face behind it) it
    // runs at most this often.
    double far_face_every_ms = 1000;
    // The palm detector, the costliest model, runs on every look while no hand is followed;
    // while one is, it looks for a second hand at most this often.
    double another_hand_every_ms = 500;
};

// When the detector takes a frame, whether the models look at it, and whether the face detector
// runs on that look. Pure: the caller gives the times (ms on a steady clock).
class LookSchedule {
public:
    explicit LookSchedule(LookScheduleSettings settings = {}) : settings_(settings) {}

    // Whether the models look at a frame taken at `ms`; `picture_moved` tells whether its picture
    // changed since the last look.
    bool should_look(double ms, bool picture_moved) const;

    // Whether the face detector runs on a look at `ms` that saw hands or none.
    bool face_due(double ms, bool hands_seen, bool face_trusted) const;

    // Records a look and what it saw, and a run of the face detector; `check_again` asks for the
    // next frame to be looked at with the face detector (a face seen once, to be confirmed).
    void looked(double ms, bool hands_seen);
    void face_ran(double ms, bool check_again = false) {
        face_at_ = ms;
        check_face_again_ = check_again;
    }

    // Whether the full-range face detector may run on a look at `ms`, and a record of its run.
    bool far_face_due(double ms) const {
        return !far_face_at_ || far_face_found_ || ms - *far_face_at_ >= settings_.far_face_every_ms;
    }
    void far_face_ran(double ms, bool found) {
        far_face_at_ = ms;
        far_face_found_ = found;
    }

    // Whether the palm detector may look for a second hand on a look at `ms` while one hand is
    // followed, and a record of its run.
    bool another_hand_due(double ms) const { return !palm_at_ || ms - *palm_at_ >= settings_.another_hand_every_ms; }
    void palm_ran(double ms) { palm_at_ = ms; }

    // When the frame after one taken at `ms` is due; `bite_can_count` tells whether the bite rule
    // holds a face to measure fingers against and is not waiting for a hand to leave the mouth.
    double next_due(double ms, bool bite_can_count) const;

    // When to glance at the frame after one taken at `ms` (see glance_fps), or nullopt: no glances
    // (none asked for, no bite can count, or the next look comes as soon).
    std::optional<double> next_glance(double ms, bool bite_can_count) const {
        if (settings_.glance_fps <= 0 || !bite_can_count) return std::nullopt;
        const double glance = ms + 1000 / settings_.glance_fps;
        if (glance >= next_due(ms, bite_can_count)) return std::nullopt;
        return glance;
    }

    bool hand_recent(double ms) const { return hand_at_ && ms - *hand_at_ < settings_.hand_recent_ms; }

    // Records how far the finger nearest the mouth was from it on the frame taken at `ms`, in
    // face heights (nullopt: no hand or no face).
    void hand_measured(double ms, std::optional<double> from_mouth);
    // Whether a finger is close to the mouth and not resting there.
    bool hand_close(double ms) const {
        return close_at_ && ms - *close_at_ < settings_.close_recent_ms &&
               (!moved_at_ || ms - *moved_at_ < settings_.rest_after_ms);
    }

private:
    LookScheduleSettings settings_;
    std::optional<double> looked_at_;
    std::optional<double> hand_at_;
    std::optional<double> close_at_;
    std::optional<double> moved_at_;  // when the close finger last moved or was at the lips
    double rest_from_mouth_ = 0;      // and how far from them it was then
    std::optional<double> face_at_;
    bool check_face_again_ = false;
    std::optional<double> far_face_at_;
    std::optional<double> palm_at_;
    bool far_face_found_ = false;
};

}  // namespace quelt::detector_program
