// The settings of the look schedule, the face check and the bite rule lean on each other: how
// often the face detector runs against how long a face waits for its confirmation, how fast the
// looks come near the lips against how much of a contact each look is credited with. These tests
// drive the schedule and the rule with their default settings, as the frame watch does, and hold
// those relations, so that a change to one number that breaks another's assumption fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "real/bite_rule.h"
#include "real/face_check.h"
#include "real/look_schedule.h"

namespace quelt::detector_program {
namespace {

TEST(SettingsRelations, TheFaceDetectorRunsOftenEnoughToConfirmAFaceAndKeepItForTheRule) {
    const FaceCheckSettings face_check;
    const BiteRuleSettings rule;
    const struct {
        const char* scene;
        bool moving;
        bool hands;
        bool face_trusted;
    } scenes[] = {
        {"a still picture, no hand", false, false, true},
        {"a moving picture, no hand", true, false, true},
        {"a hand in view, the face not trusted yet", true, true, false},
        {"a hand in view before a trusted face", true, true, true},
    };
    for (const auto& s : scenes) {
        LookSchedule schedule;
        std::optional<double> last_run;
        double longest = 0;
        for (double ms = 0; ms < 60'000; ms = schedule.next_due(ms, s.face_trusted)) {
            if (!schedule.should_look(ms, s.moving)) continue;
            if (schedule.face_due(ms, s.hands, s.face_trusted)) {
                if (last_run) longest = std::max(longest, ms - *last_run);
                last_run = ms;
                schedule.face_ran(ms);
            }
            schedule.looked(ms, s.hands);
            schedule.hand_measured(ms, s.hands ? std::optional(2.0) : std::nullopt);  // far from the mouth
        }
        ASSERT_GT(longest, 0) << s.scene;
        // Two runs in a row fall within the window in which a face seen once is confirmed, and a
        // trusted face under a hand is kept.
        EXPECT_LE(longest, face_check.confirm_within_ms) << s.scene;
        // The rule's face does not lapse between two runs.
        EXPECT_LE(longest, rule.face_keep_ms) << s.scene;
    }
}

// The detector's frame loop without the models: the bite rule sees a face (found on the first
// look) and a fingertip where the test puts it, and the schedule sets the time of each look from
// what the rule measured, as the frame watch does.
class Looks {
public:
    enum class Hand { kAtMouth, kAway, kLost };

    // Looks once at the time the schedule set; answers whether a bite counted.
    bool look(Hand hand) {
        at_ = next_;
        Observation seen;
        seen.ms = at_;
        if (hand != Hand::kLost) seen.hands = {{hand == Hand::kAtMouth ? Point{165, 152} : Point{40, 220}}};
        seen.face_fresh = first_;
        if (first_) seen.face = kFace;
        first_ = false;
        const bool bite = rule_.observe(seen);
        schedule_.looked(at_, !seen.hands.empty());
        schedule_.hand_measured(at_, rule_.hand_from_mouth());
        next_ = schedule_.next_due(at_, rule_.face().has_value() && !rule_.waiting_for_hand_to_leave());
        return bite;
    }

    double at() const { return at_; }
    double until_next() const { return next_ - at_; }
    const BiteRule& rule() const { return rule_; }
    LookSchedule& schedule() { return schedule_; }

private:
    // Mouth at (160, 150) in a face box of 80 x 100 pixels.
    inline static const Face kFace{{160, 150}, 80, 100, {}};
    LookSchedule schedule_;
    BiteRule rule_;
    bool first_ = true;
    double at_ = 0;
    double next_ = 0;
};

TEST(SettingsRelations, LooksAtAFingerAtTheLipsComeNoFurtherApartThanTheHoldCreditsALook) {
    const BiteRuleSettings rule;
    // However long a finger rests at the lips, or just off them, at the farthest the rule still
    // counts it where the lips are known: a hold may be running, so the looks keep their pace.
    for (const double from_lips : {0.0, rule.lips_margin}) {
        LookSchedule schedule;
        for (double ms = 0; ms < 3000;) {
            schedule.looked(ms, true);
            schedule.hand_measured(ms, from_lips);
            const double next = schedule.next_due(ms, true);
            ASSERT_LE(next - ms, rule.look_credit_ms) << from_lips << " face heights from the lips, at " << ms;
            ms = next;
        }
    }
}

TEST(SettingsRelations, BetweenSlowLooksTheGlancesComeNoFurtherApartThanTheHoldCreditsALook) {
    const BiteRuleSettings rule;
    // A face to measure against and the looks slower than the credit: no hand in view, or one
    // further off than the fast looks' reach, or resting. A hand that sets off for the lips just
    // after a glance is seen by the next one and looked at at once, and that look credits the
    // contact before it.
    const LookScheduleSettings pace;
    for (const std::optional<double> from_lips :
         {std::optional<double>(), std::optional<double>(2 * pace.close_within)}) {
        LookSchedule schedule;
        schedule.looked(0, from_lips.has_value());
        schedule.hand_measured(0, from_lips);
        const auto glance = schedule.next_glance(0, true);
        ASSERT_TRUE(glance.has_value()) << from_lips.value_or(-1);
        EXPECT_LE(*glance, rule.look_credit_ms) << from_lips.value_or(-1);
    }
    LookSchedule resting;
    for (double ms = 0; ms <= 2 * pace.rest_after_ms; ms += 100) {
        resting.looked(ms, true);
        resting.hand_measured(ms, 0.5 * pace.close_within);
    }
    const double last = 2 * pace.rest_after_ms;
    ASSERT_GT(resting.next_due(last, true) - last, rule.look_credit_ms) << "a resting hand is looked at less often";
    const auto glance = resting.next_glance(last, true);
    ASSERT_TRUE(glance.has_value());
    EXPECT_LE(*glance - last, rule.look_credit_ms);
}

TEST(SettingsRelations, AHandLostAtTheLipsForTwoLooksKeepsTheHoldAndTheFastLooks) {
    const BiteRuleSettings settings;
    Looks looks;
    looks.look(Looks::Hand::kAway);  // the face is found
    looks.look(Looks::Hand::kAtMouth);
    looks.look(Looks::Hand::kAtMouth);
    const double held = looks.rule().held_ms();
    ASSERT_GT(held, 0);
    ASSERT_LT(held, settings.hold_ms);
    for (int lost = 0; lost < 2; ++lost) {
        looks.look(Looks::Hand::kLost);
        EXPECT_LE(looks.until_next(), settings.look_credit_ms) << "the look after losing the hand " << lost + 1;
    }
    looks.look(Looks::Hand::kAtMouth);
    EXPECT_GT(looks.rule().held_ms(), held);  // the hold went on over the gap
}

TEST(SettingsRelations, AfterABiteTheSlowerLooksStillSeeTheHandLeave) {
    Looks looks;
    looks.look(Looks::Hand::kAway);
    bool bite = false;
    for (int i = 0; i < 50 && !bite; ++i) bite = looks.look(Looks::Hand::kAtMouth);
    ASSERT_TRUE(bite);
    ASSERT_TRUE(looks.rule().waiting_for_hand_to_leave());
    // The hand leaves right after the bite: the first look that sees it away, at the slower rate,
    // is enough for the next bite to count.
    looks.look(Looks::Hand::kAway);
    EXPECT_FALSE(looks.rule().waiting_for_hand_to_leave()) << "looked again at " << looks.at();
}

}  // namespace
}  // namespace quelt::detector_program
