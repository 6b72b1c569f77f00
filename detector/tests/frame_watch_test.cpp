// The frame watch with the shipped models on a plain grey picture (no hand, no face), its hands
// and face given by a landmark fixture the way the window test gives them to the program.
#include "real/frame_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt::detector_program {
namespace {

// A fragment without outer braces, to be joined into a whole fixture line. The second point of
// kTips, (163, 152), lies 3 px right of and 2 px below this mouth; the other four are at least 40
// px lower.
const std::string kFace = R"("face": {"mouth": [160, 150], "width": 80, "height": 100})";
const std::string kTips = R"([[150, 190], [163, 152], [170, 195], [180, 200], [190, 205]])";

struct Frames {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240 * 3, 128);
    // The image only points into pixels, so this object has to outlive its use.
    vision::Image image() const { return {pixels.data(), 320, 240, 320 * 3}; }
};

class FrameWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = vision::Pipeline::load(QUELT_MODELS_DIR);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences an
        // empty pipeline.
        ASSERT_TRUE(loaded) << loaded.error();
        pipeline = std::move(*loaded);
    }
    std::unique_ptr<vision::Pipeline> pipeline;
    Frames frames;
    double clock = 0;
};

// The frame on which a fingertip held at the lips from the second frame on counts, or -1.
int bite_frame(vision::Pipeline& pipeline, const Frames& frames, BiteRuleSettings rule) {
    std::string text = "{\"hands\": [], " + kFace + ", \"faceFresh\": true}\n";
    for (int i = 0; i < 12; ++i) text += "{\"hands\": [" + kTips + "], " + kFace + ", \"faceFresh\": false}\n";
    double clock = 0;
    FrameWatch watch(
        pipeline, LandmarkFixture::parse(text), [&] { return clock; }, rule);
    for (int frame = 0; frame < 13; ++frame) {
        const double started = 1000 + 250.0 * frame;
        clock = started + 5;
        const auto outcome = watch.take(frames.image(), started);
        if (outcome && outcome->record.detected) return frame;
    }
    return -1;
}

TEST_F(FrameWatchTest, TheHoldGivenIsTheRulesHold) {
    const int usual = bite_frame(*pipeline, frames, {});
    BiteRuleSettings longest;
    longest.hold_ms = 1500;
    const int held = bite_frame(*pipeline, frames, longest);
    ASSERT_GT(usual, 0);
    ASSERT_GT(held, 0);
    // 0.9 s more at 4 looks a second.
    EXPECT_GE(held - usual, 3) << usual << " " << held;
}

TEST_F(FrameWatchTest, ABiteInTheFixtureIsDetectedOnceAndTheStatisticsComeEveryFiveSeconds) {
    // The first line shows a fresh face and no hand; the next eight put the fingertip at the mouth
    // with the face marked as not fresh.
    std::string text = "{\"hands\": [], " + kFace + ", \"faceFresh\": true}\n";
    for (int i = 0; i < 8; ++i) text += "{\"hands\": [" + kTips + "], " + kFace + ", \"faceFresh\": false}\n";
    FrameWatch watch(*pipeline, LandmarkFixture::parse(text), [&] { return clock; });

    int detections = 0;
    int firsts = 0;
    std::vector<double> stats_at;
    // 48 frames 250 ms apart span 11.75 s, long enough for statistics to come more than once.
    for (int frame = 0; frame < 48; ++frame) {
        const double started = 1000 + 250.0 * frame;
        // Time is simulated: the watch reads this clock through the lambda, here 5 ms after the
        // frame started.
        clock = started + 5;
        const auto outcome = watch.take(frames.image(), started);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_FALSE(outcome->malformed_fixture);
        EXPECT_GT(watch.next_due(), started);
        firsts += outcome->first;
        if (outcome->record.detected) {
            ++detections;
            EXPECT_LE(frame, 8) << "detected after the fixture's bite";
        }
        if (outcome->stats) stats_at.push_back(started);
        // Frame times since the first.
        EXPECT_EQ(outcome->record.ms, 250.0 * frame);
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(detections, 1);
    // With fewer than two entries the loop below checks nothing, so at least one is demanded
    // first.
    ASSERT_FALSE(stats_at.empty());
    for (std::size_t i = 1; i < stats_at.size(); ++i) EXPECT_GE(stats_at[i] - stats_at[i - 1], 5000);
}

// The hold is measured on the frames' own time stamps, not on when the frames were taken: four
// frames at the lips stamped a tenth of a second apart are a contact of 0.3 to 0.5 s, however
// slowly they came; taken as often with no stamps, they are 0.75 s or more.
TEST_F(FrameWatchTest, TheHoldIsMeasuredOnTheFramesTimeStamps) {
    const auto bites = [&](bool stamped) {
        std::string text = "{\"hands\": [], " + kFace + ", \"faceFresh\": true}\n";
        for (int i = 0; i < 4; ++i) text += "{\"hands\": [" + kTips + "], " + kFace + ", \"faceFresh\": false}\n";
        FrameWatch watch(*pipeline, LandmarkFixture::parse(text), [&] { return clock; });
        int detections = 0;
        for (int frame = 0; frame < 12; ++frame) {
            const double started = 1000 + 250.0 * frame;
            clock = started + 5;
            const auto outcome =
                watch.take(frames.image(), started, stamped ? std::optional<double>(40 + 100.0 * frame) : std::nullopt);
            EXPECT_TRUE(outcome) << outcome.error();
            if (!outcome) return -1;
            detections += outcome->record.detected;
            if (stamped) {
                EXPECT_EQ(outcome->record.frame_ms, 100.0 * frame);
            }
        }
        return detections;
    };
    EXPECT_EQ(bites(true), 0);
    EXPECT_EQ(bites(false), 1);
}

// A camera opened again, or a source that restarted, starts its stamps anew, lower or far
// higher than before: the hold's clock goes on from the taking clock, never back, never ahead.
TEST_F(FrameWatchTest, StampsThatJumpBackOrAheadAreTakenFromTheClockAgain) {
    FrameWatch watch(*pipeline, std::nullopt, [&] { return clock; });
    const std::vector<double> stamps{40, 140, 240, 20, 120, 90'000, 90'100, 90'200};
    double last = -1;
    for (std::size_t frame = 0; frame < stamps.size(); ++frame) {
        const double started = 1000 + 100.0 * static_cast<double>(frame);
        clock = started + 5;
        const auto outcome = watch.take(frames.image(), started, stamps[frame]);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_GT(outcome->record.frame_ms, last) << "frame " << frame;
        EXPECT_LE(outcome->record.frame_ms, outcome->record.ms + 1000) << "frame " << frame;
        last = outcome->record.frame_ms;
    }
    EXPECT_EQ(last, 700);
}

// The lips kept under a hand stay where the landmark model saw them while the face detector, thrown
// off by the hand, reports the face a little off its place; once the face has plainly moved they
// follow the eyes, which the hand leaves clearer than the box.
TEST(MovedWith, TheLipsFollowTheEyes) {
    const auto face = [](double x, double y, double size, Point right_eye, Point left_eye) {
        vision::FaceFound f{0.9, x, y, size, size, {}};
        f.keypoints[0] = {right_eye[0], right_eye[1]};
        f.keypoints[1] = {left_eye[0], left_eye[1]};
        return f;
    };
    const vision::FaceFound then = face(100, 60, 100, {130, 90}, {170, 90});
    const Face lips{{150, 135}, 100, 100, {{140, 135}, {160, 135}, {150, 140}}};
    struct Case {
        const char* what;
        vision::FaceFound now;
        Face expected;
    };
    const Case cases[] = {
        {"the same eyes, the box stretched down by a hand at the chin",
         face(95, 70, 115, {130, 90}, {170, 90}),
         {{150, 135}, 100, 100, {{140, 135}, {160, 135}, {150, 140}}}},
        {"the box and the eyes a quarter of the face lower, the face no larger",
         face(100, 85, 105, {130, 115}, {170, 115}),
         {{150, 135}, 100, 100, {{140, 135}, {160, 135}, {150, 140}}}},
        {"the face moved 40 px right and came a fifth closer",
         face(130, 50, 120, {166, 80}, {214, 80}),
         {{190, 134}, 120, 120, {{178, 134}, {202, 134}, {190, 140}}}},
        {"the face moved 40 px right, the eyes' distance far off the box's change: held within a quarter of it",
         face(140, 60, 100, {180, 90}, {200, 90}),
         {{190, 126}, 80, 80, {{182, 126}, {198, 126}, {190, 130}}}},
    };
    for (const Case& c : cases) {
        const Face moved = moved_with(lips, then, c.now);
        EXPECT_EQ(moved.mouth, c.expected.mouth) << c.what;
        EXPECT_DOUBLE_EQ(moved.width, c.expected.width) << c.what;
        EXPECT_DOUBLE_EQ(moved.height, c.expected.height) << c.what;
        EXPECT_EQ(moved.lips, c.expected.lips) << c.what;
    }
}

TEST_F(FrameWatchTest, AMalformedFixtureLineIsThatFramesAlone) {
    // The first line is valid JSON, but its hands are a number instead of a list. The frame must
    // still yield an outcome, with the flag set, and the next line must clear it.
    FrameWatch watch(*pipeline, LandmarkFixture::parse("{\"hands\": 3}\n{\"hands\": []}\n"), [&] { return clock; });
    const auto bad = watch.take(frames.image(), 1000);
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_TRUE(bad->first);
    EXPECT_TRUE(bad->malformed_fixture);
    const auto good = watch.take(frames.image(), 1250);
    ASSERT_TRUE(good) << good.error();
    EXPECT_FALSE(good->first);
    EXPECT_FALSE(good->malformed_fixture);
    EXPECT_FALSE(good->record.detected);
}

// Without a fixture the models' own findings count: nothing on a grey picture.
TEST_F(FrameWatchTest, TheModelsFindNoHandOrFaceInAGreyPicture) {
    FrameWatch watch(*pipeline, std::nullopt, [&] { return clock; });
    bool looked = false;
    for (int frame = 0; frame < 12; ++frame) {
        const double started = 1000 + 250.0 * frame;
        const auto outcome = watch.take(frames.image(), started);
        ASSERT_TRUE(outcome) << outcome.error();
        // Not every frame has to run the models, so one look among the twelve is enough. Without
        // it the empty results would prove nothing.
        looked = looked || outcome->record.looked;
        EXPECT_TRUE(outcome->record.hands.empty());
        EXPECT_FALSE(outcome->record.face);
        EXPECT_FALSE(outcome->record.detected);
    }
    EXPECT_TRUE(looked);
}

// Between looks, a frame glanced at is taken at once when something crossed the band about the
// face the rule holds (a hand arriving), and not when the face itself moved.
TEST_F(FrameWatchTest, AGlanceTakesTheFrameWhenSomethingCrossesTheBandAboutTheFace) {
    FrameWatch watch(*pipeline, LandmarkFixture::parse("{\"hands\": [], " + kFace + ", \"faceFresh\": true}\n"),
                     [&] { return clock; });
    ASSERT_TRUE(watch.take(frames.image(), 1000));
    EXPECT_EQ(watch.next_due(), 1100) << "a glance before the next look";
    EXPECT_EQ(watch.next_look(), 1500);
    const auto with_patch = [&](int x0, int y0) {
        Frames patched;
        for (int y = y0; y < y0 + 40; ++y) {
            for (int x = x0; x < x0 + 40; ++x) {
                for (int ch = 0; ch < 3; ++ch) patched.pixels[static_cast<std::size_t>((y * 320 + x) * 3 + ch)] = 230;
            }
        }
        return patched;
    };
    EXPECT_FALSE(watch.glance(frames.image(), 1100)) << "nothing moved";
    EXPECT_EQ(watch.next_due(), 1200);
    EXPECT_FALSE(watch.glance(with_patch(140, 100).image(), 1200)) << "inside the face's box";
    EXPECT_TRUE(watch.glance(with_patch(90, 180).image(), 1300)) << "below and beside the mouth";
}

}  // namespace
}  // namespace quelt::detector_program
