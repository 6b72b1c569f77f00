// When the detector looks, and when its face detector runs, over a run of frames.
#include "real/look_schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "real/watch_stats.h"

namespace quelt::detector_program {
namespace {

struct Frame {
    double ms;
    bool moved;         // the picture changed since the last look
    bool hands;         // what the look saw, if it looked
    bool face_trusted;  // also: the bite rule holds a face
    bool look;          // expected: the models look
    bool face;          // expected: the face detector runs
    double next;        // expected: when the next frame is due
};

void play(const std::vector<Frame>& frames) {
    LookSchedule schedule;
    for (const Frame& f : frames) {
        const bool look = schedule.should_look(f.ms, f.moved);
        EXPECT_EQ(look, f.look) << "look at " << f.ms;
        if (look) {
            const bool face = schedule.face_due(f.ms, f.hands, f.face_trusted);
            EXPECT_EQ(face, f.face) << "face at " << f.ms;
            if (face) schedule.face_ran(f.ms);
            schedule.looked(f.ms, f.hands);
        }
        EXPECT_EQ(schedule.next_due(f.ms, f.face_trusted), f.next) << "next after " << f.ms;
    }
}

TEST(LookSchedule, AStillEmptySceneIsLookedAtEveryThreeSecondsAndTheFaceEveryTwo) {
    play({
        {0, false, false, false, true, true, 500},  // the first frame is always looked at
        {500, false, false, false, false, false, 1000},
        {1000, true, false, false, true, false, 1500},  // it moved
        {1500, false, false, false, false, false, 2000},
        {3500, false, false, false, false, false, 4000},
        {4000, false, false, false, true, true, 4500},  // three seconds since the last look
    });
}

TEST(LookSchedule, AHandInViewIsLookedAtFourTimesASecondAndForThreeSecondsAfterItIsLost) {
    play({
        {0, false, false, true, true, true, 500},
        {500, true, true, true, true, false, 750},  // a hand: the busy rate
        {750, false, true, true, true, false, 1000},
        {1000, false, false, true, true, false, 1250},  // lost, but looked at as often on a still picture
        {3500, false, false, true, true, true, 3750},
        {3750, false, false, true, false, false, 4250},  // three seconds without a hand: idle again
    });
}

TEST(LookSchedule, AHandWithNoTrustedFaceRunsTheFaceDetectorOnEveryLookAtTheSlowerRate) {
    play({
        {0, false, true, false, true, true, 500},  // no face to measure against: twice a second
        {500, false, true, false, true, true, 1000},
        {1000, false, true, true, true, false, 1250},  // trusted now: four times a second, the face every two
        {2750, false, true, true, true, true, 3000},
    });
}

TEST(LookSchedule, AHandCloseToTheFaceIsLookedAtTenTimesASecondWhileABiteCanCount) {
    LookSchedule schedule;
    const struct {
        double ms;
        std::optional<double> from_mouth;  // the nearest finger, in face heights
        bool bite_can_count;
        double next;
    } frames[] = {
        {0, 2.5, true, 250},                                      // a hand in view, far from the mouth: four a second
        {250, 0.9, true, 350},                                    // within a face height of the lips
        {350, 0.0, true, 450},   {450, std::nullopt, true, 550},  // lost for a frame at the lips: still close
        {550, 0.0, false, 1050},  // the bite counted: twice a second until the hand leaves
        {1050, 1.6, true, 1300},  // away from the face: four a second again
    };
    for (const auto& f : frames) {
        ASSERT_TRUE(schedule.should_look(f.ms, true));
        schedule.looked(f.ms, true);
        schedule.hand_measured(f.ms, f.from_mouth);
        EXPECT_EQ(schedule.next_due(f.ms, f.bite_can_count), f.next) << f.ms;
    }
}

TEST(LookSchedule, AHandRestingNearTheMouthIsLookedAtFourTimesASecondUntilItMoves) {
    LookSchedule schedule;
    const struct {
        double ms;
        double from_mouth;
        double next;
    } frames[] = {
        {0, 0.20, 100},                          // fingertips come to rest on the chin
        {100, 0.19, 200},                        // still, but not for a second yet
        {900, 0.21, 1000},  {1000, 0.20, 1250},  // a second without moving: four a second
        {1250, 0.22, 1500}, {1500, 0.15, 1600},  // moving towards the lips: ten a second
        {1600, 0.10, 1700}, {1700, 0.03, 1800},  // at the lips
        {2700, 0.03, 2800},                      // still there a second on: a hold may be running
        {2800, 0.30, 2900},                      // off again, moving
    };
    for (const auto& f : frames) {
        schedule.looked(f.ms, true);
        schedule.hand_measured(f.ms, f.from_mouth);
        EXPECT_EQ(schedule.next_due(f.ms, true), f.next) << f.ms;
    }
}

TEST(LookSchedule, AFaceSeenOnceIsLookedForAgainOnTheNextFrame) {
    LookSchedule schedule;
    ASSERT_TRUE(schedule.should_look(0, false));
    schedule.face_ran(0, true);
    schedule.looked(0, false);
    EXPECT_TRUE(schedule.should_look(500, false));  // though the picture is still
    EXPECT_TRUE(schedule.face_due(500, false, false));
    schedule.face_ran(500);
    schedule.looked(500, false);
    EXPECT_FALSE(schedule.should_look(1000, false));
}

TEST(LookSchedule, TheFullRangeFaceDetectorRunsOnceASecondWhileItFindsNothing) {
    LookSchedule schedule;
    const struct {
        double ms;
        bool due;
        std::optional<bool> found;  // when it runs: whether it found a face
    } looks[] = {
        {0, true, false},    {250, false, {}},  {500, false, {}},
        {1000, true, false}, {1250, false, {}}, {2000, true, true},  // found one: asked again on the next look
        {2250, true, false}, {2500, false, {}}, {3250, true, {}},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.ms);
        EXPECT_EQ(schedule.far_face_due(look.ms), look.due);
        if (look.due && look.found) schedule.far_face_ran(look.ms, *look.found);
    }
}

TEST(LookSchedule, ASecondHandIsLookedForTwiceASecondWhileOneIsFollowed) {
    LookSchedule schedule;
    EXPECT_TRUE(schedule.another_hand_due(0));
    schedule.palm_ran(0);
    for (const auto& [ms, due] : std::vector<std::pair<double, bool>>{{250, false}, {499, false}, {500, true}}) {
        EXPECT_EQ(schedule.another_hand_due(ms), due) << ms;
    }
    schedule.palm_ran(500);
    EXPECT_FALSE(schedule.another_hand_due(750));
    EXPECT_TRUE(schedule.another_hand_due(1000));
}

TEST(LookSchedule, BetweenSlowLooksTheFrameIsGlancedAtTenTimesASecond) {
    LookSchedule schedule;
    EXPECT_EQ(schedule.next_glance(0, true), 100) << "no hand in view: looks twice a second";
    EXPECT_EQ(schedule.next_glance(0, false), std::nullopt) << "no face to measure a bite against";
    // A hand in view further off than a face height: looks four times a second, glances between.
    schedule.looked(0, true);
    schedule.hand_measured(0, 1.5);
    EXPECT_EQ(schedule.next_due(0, true), 250);
    EXPECT_EQ(schedule.next_glance(0, true), 100);
    // Close to the lips the looks come as often as the glances would: none.
    schedule.looked(100, true);
    schedule.hand_measured(100, 0.5);
    EXPECT_EQ(schedule.next_due(100, true), 200);
    EXPECT_EQ(schedule.next_glance(100, true), std::nullopt);
    // Resting there (the distance unchanged for a second): four looks a second, glances between,
    // so that the look that sees it leave its rest for the lips comes within a tenth of a second.
    for (double ms = 200; ms <= 1200; ms += 250) {
        schedule.looked(ms, true);
        schedule.hand_measured(ms, 0.51);
    }
    EXPECT_EQ(schedule.next_due(1200, true), 1450);
    EXPECT_EQ(schedule.next_glance(1200, true), 1300);
    // Gone from view: glances between the busy looks for 3 s, and between the slow ones after.
    schedule.hand_measured(1450, std::nullopt);
    schedule.looked(1450, false);
    EXPECT_EQ(schedule.next_due(4199, true), 4449);
    EXPECT_EQ(schedule.next_glance(4199, true), 4299);
    EXPECT_EQ(schedule.next_due(4200, true), 4700) << "the hand gone for 3 s";
    EXPECT_EQ(schedule.next_glance(4200, true), 4300);
    LookScheduleSettings off;
    off.glance_fps = 0;
    EXPECT_EQ(LookSchedule(off).next_glance(0, true), std::nullopt);
}

TEST(WatchStats, SumsUpEveryFiveSeconds) {
    WatchStats stats;
    EXPECT_FALSE(stats.count(0, true, true, 12));
    EXPECT_FALSE(stats.count(2500, false, false, 0));
    EXPECT_EQ(stats.count(5000, false, true, 8),
              "Watching: 0.6 frames/s, hands in 1 of 3 frames, models ran on 2 (10.0 ms each)");
    EXPECT_FALSE(stats.count(6000, false, false, 0));
    EXPECT_EQ(stats.count(10000, true, true, 5),
              "Watching: 0.4 frames/s, hands in 1 of 2 frames, models ran on 1 (5.0 ms each)");
}

}  // namespace
}  // namespace quelt::detector_program
