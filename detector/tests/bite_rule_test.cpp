#include "real/bite_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "real/finger_points.h"
#include "real/observation.h"

namespace quelt::detector_program {
namespace {

// One face for every case: mouth at (160, 150) in a face box of 80 x 100 pixels.
const Face kFace{{160, 150}, 80, 100, {}};

// The same face with its lips known: an outline of 20 points round an ellipse 32 px wide and 15 px
// high about (160, 150.5).
Face with_lips(Face face) {
    for (int i = 0; i < 20; ++i) {
        const double a = 2 * M_PI * i / 20;
        face.lips.push_back({160 + 16 * std::cos(a), 150.5 + 7.5 * std::sin(a)});
    }
    return face;
}
const Face kFaceWithLips = with_lips(kFace);

enum class Hand { Mouth, Lip, Chin, Cheek, Jaw, Away, None };
enum class FaceStep { Found, NotFound, NotRun };

struct Step {
    double ms;
    Hand hand;
    FaceStep face = FaceStep::NotRun;
};

// A hand of five fingertips with the index fingertip at the given spot and the others lower down.
std::vector<Point> hand_with_tip(Point tip) {
    return {{tip[0] - 20, tip[1] + 40},
            tip,
            {tip[0] + 10, tip[1] + 45},
            {tip[0] + 20, tip[1] + 50},
            {tip[0] + 30, tip[1] + 55}};
}

Observation frame(const Step& step) {
    Observation o;
    o.ms = step.ms;
    switch (step.hand) {
        case Hand::Mouth: o.hands = {hand_with_tip({165, 152})}; break;
        case Hand::Lip: o.hands = {hand_with_tip({160 + 0.18 * 80, 150 + 0.10 * 100})}; break;
        case Hand::Chin: o.hands = {hand_with_tip({160, 150 + 0.25 * 100})}; break;
        case Hand::Cheek: o.hands = {hand_with_tip({160 + 0.45 * 80, 140})}; break;
        case Hand::Jaw: o.hands = {hand_with_tip({160 - 0.28 * 80, 150 + 0.05 * 100})}; break;
        case Hand::Away: o.hands = {hand_with_tip({40, 220})}; break;
        case Hand::None: break;
    }
    o.face_fresh = step.face != FaceStep::NotRun;
    if (step.face == FaceStep::Found) o.face = kFace;
    return o;
}

// `hand` from `from` to `to` (inclusive) every 250 ms, as the detector takes frames while a hand is in view.
std::vector<Step> hold(Hand hand, double from, double to, double face_every = 2000) {
    std::vector<Step> steps;
    for (double ms = from; ms <= to; ms += 250) {
        const bool face_runs = static_cast<long>(ms) % static_cast<long>(face_every) == 0;
        steps.push_back({ms, hand, face_runs ? FaceStep::Found : FaceStep::NotRun});
    }
    return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<double> detections;  // the times of the frames that complete a bite
};

TEST(BiteRule, CountsBitesOnLandmarkSequences) {
    const std::vector<Case> cases = {
        // At four looks a second the hold is the span of the looks that saw the finger plus up to
        // 125 ms at either end: three looks (0.5 s to 1 s of contact) count, two do not.
        {"hand at the mouth long enough", join({hold(Hand::Away, 0, 750), hold(Hand::Mouth, 1000, 2000)}), {1500}},
        {"fingertip at the edge of the mouth zone",
         join({hold(Hand::Away, 0, 750), hold(Hand::Lip, 1000, 2000)}),
         {1500}},
        {"hand at the mouth too briefly",
         join({hold(Hand::Away, 0, 750), hold(Hand::Mouth, 1000, 1250), hold(Hand::Away, 1500, 3000)}),
         {}},
        {"the very first frame has no look before it to credit", hold(Hand::Mouth, 0, 1000), {500}},
        {"hand resting on the chin", hold(Hand::Chin, 0, 10000), {}},
        {"hand on the cheek beside the mouth", hold(Hand::Cheek, 0, 10000), {}},
        {"fingertips on the jaw just past the mouth's corner", hold(Hand::Jaw, 0, 10000), {}},
        {"hand away from the face", hold(Hand::Away, 0, 10000), {}},
        {"hand at the mouth with no face found",
         [] {
             auto steps = hold(Hand::Mouth, 0, 3000);
             for (auto& s : steps) s.face = s.face == FaceStep::Found ? FaceStep::NotFound : s.face;
             return steps;
         }(),
         {}},
        {"two bites separated by the cool-down",
         join({hold(Hand::Mouth, 0, 1000), hold(Hand::Away, 1250, 5750), hold(Hand::Mouth, 6000, 7000)}),
         {500, 6500}},
        {"a second bite within the cool-down counts once",
         join({hold(Hand::Mouth, 0, 1000), hold(Hand::Away, 1250, 1750), hold(Hand::Mouth, 2000, 3000),
               hold(Hand::Away, 3250, 4000)}),
         {500}},
        {"a hand held at the mouth past the cool-down is one bite", hold(Hand::Mouth, 0, 15000), {500}},
        {"one missed frame does not restart the hold",
         {{0, Hand::Away, FaceStep::Found}, {250, Hand::Mouth}, {500, Hand::None}, {750, Hand::Mouth}},
         {750}},
        {"a hand that hides the face from its detector still counts",
         join({{{0, Hand::Away, FaceStep::Found}},
               {{2000, Hand::Mouth, FaceStep::NotFound},
                {2250, Hand::Mouth},
                {2500, Hand::Mouth},
                {2750, Hand::Mouth}}}),
         {2500}},
        {"a face last seen long ago is not used",
         join({{{0, Hand::Away, FaceStep::Found}},
               {{5000, Hand::Mouth, FaceStep::NotFound},
                {5250, Hand::Mouth},
                {5500, Hand::Mouth},
                {5750, Hand::Mouth},
                {6000, Hand::Mouth}}}),
         {}},
    };
    for (const auto& c : cases) {
        BiteRule rule;
        std::vector<double> seen;
        for (const auto& step : c.steps) {
            if (rule.observe(frame(step))) seen.push_back(step.ms);
        }
        EXPECT_EQ(seen, c.detections) << c.name;
    }
}

// Looks every `interval` ms from `phase` on (the intervals alternating `interval` - `jitter` and
// `interval` + `jitter`), the face found on the first; the finger at the lips from 2000 ms for
// `contact` ms. Returns how many bites count.
int bites_for_contact(double contact, double interval, double phase, double jitter = 0) {
    BiteRule rule;
    int bites = 0;
    bool first = true;
    int i = 0;
    for (double ms = phase; ms < 5000; ms += interval + (i++ % 2 ? jitter : -jitter)) {
        const Hand hand = ms >= 2000 && ms <= 2000 + contact ? Hand::Mouth : Hand::Away;
        bites += rule.observe(frame({ms, hand, std::exchange(first, false) ? FaceStep::Found : FaceStep::NotRun}));
    }
    return bites;
}

// Looks ten times a second from 1000 ms, a letter each: 'M' a fingertip at the mouth, 'C' on
// the chin just under it, '.' no hand seen; the face found on a first look at 0.
std::vector<Step> looks(const std::string& pattern) {
    std::vector<Step> steps{{0, Hand::Away, FaceStep::Found}};
    double ms = 1000;
    for (char c : pattern) {
        steps.push_back({ms, c == 'M' ? Hand::Mouth : c == 'C' ? Hand::Chin : Hand::None});
        ms += 100;
    }
    return steps;
}

TEST(BiteRule, AHoldSurvivesALostHandAndOneLookOffTheLipsButNotTwo) {
    const struct {
        const char* pattern;
        bool bite;
    } cases[] = {
        {"MMMMMM", true},       {"MMM..MMM", true},  // the hand lost at the lips for two frames
        {"MMCMMCMM", true},                          // one look off now and then: landmark jitter
        {"MCCMCCMCCM", false},                       // a fingertip at the lips' edge, found on them every third look
        {"MMM.....MMM", false},                      // lost for too long
    };
    for (const auto& c : cases) {
        BiteRule rule;
        bool bite = false;
        for (const auto& step : looks(c.pattern)) bite = rule.observe(frame(step)) || bite;
        EXPECT_EQ(bite, c.bite) << c.pattern;
    }
}

TEST(BiteRule, AContactCountsByItsLengthWhereverTheLooksFallInIt) {
    const struct {
        double contact;
        double interval;
        double jitter;
        int bites;
    } cases[] = {
        // Ten looks a second, or eight, as while a hand is close to the face: 0.6 s counts, 0.3 s
        // does not, whatever the moment of the first look; nor do the time stamps' jitter matter.
        {600, 100, 0, 1},
        {650, 100, 0, 1},
        {1000, 100, 0, 1},
        {600, 125, 0, 1},
        {600, 100, 20, 1},
        {300, 100, 0, 0},
        {300, 100, 20, 0},
        {300, 125, 0, 0},
        {200, 100, 0, 0},
        // Slower looks never count a contact of 0.3 s either; at four a second 0.75 s is seen on
        // three looks and counts.
        {300, 200, 0, 0},
        {300, 250, 0, 0},
        {300, 500, 0, 0},
        {750, 250, 0, 1},
    };
    for (const auto& c : cases) {
        for (double phase = 0; phase < c.interval; phase += 5) {
            EXPECT_EQ(bites_for_contact(c.contact, c.interval, phase, c.jitter), c.bites)
                << c.contact << " ms of contact, looks every " << c.interval << " +- " << c.jitter << " ms from "
                << phase;
        }
    }
}

// A hand's landmarks with every finger pointing straight up from its knuckle at `knuckles`, each
// bone `bone` long, the fingers `spread` apart.
vision::HandLandmarks upright_hand(Point knuckles, double bone, double spread) {
    vision::HandLandmarks hand;
    hand[0] = {knuckles[0], knuckles[1] + 3 * bone};
    for (int finger = 0; finger < 5; ++finger) {
        for (int joint = 0; joint < 4; ++joint) {
            hand[1 + finger * 4 + joint] = {knuckles[0] + (finger - 2) * spread, knuckles[1] - joint * bone};
        }
    }
    return hand;
}

TEST(BiteRule, AfterABiteWaitsForTheHandToLeaveAndSeesItLeaveAtTheSlowerLookRate) {
    BiteRule rule;
    std::vector<double> seen;
    const auto play = [&](const std::vector<Step>& steps, bool waiting_after) {
        for (const auto& step : steps) {
            if (rule.observe(frame(step))) seen.push_back(step.ms);
        }
        EXPECT_EQ(rule.waiting_for_hand_to_leave(), waiting_after) << steps.back().ms;
    };
    play(hold(Hand::Mouth, 0, 250), false);
    play(hold(Hand::Mouth, 500, 750), true);  // the bite counts
    // The detector now looks twice a second: the hand stays, then one look finds it gone.
    std::vector<Step> slower;
    for (double ms = 1000; ms <= 5000; ms += 500) {
        slower.push_back({ms, Hand::Mouth, static_cast<long>(ms) % 2000 == 0 ? FaceStep::Found : FaceStep::NotRun});
    }
    play(slower, true);
    play({{5500, Hand::Away}}, false);
    play(hold(Hand::Mouth, 5750, 6500, 250), true);
    EXPECT_EQ(seen, (std::vector<double>{500, 6250}));
}

TEST(BiteRule, MeasuresTheFingersAlongTheirLastBonesNotOnlyTheirTips) {
    const BiteRule rule;
    const struct {
        const char* what;
        Point knuckles;
        bool at_mouth;
    } cases[] = {
        // "Shh": the index finger laid up across the lips, its tip on the nose, well above the zone.
        {"a finger across the lips", {160, 190}, true},
        {"a fingertip at the lips", {160, 210}, true},
        {"fingers curled under the chin", {160, 250}, false},
        {"a hand held up beside the face", {260, 170}, false},
    };
    for (const auto& c : cases) {
        // Bones of 18 px (a hand of a face 80 x 100 px), the fingers 30 px apart, so only the
        // middle finger can reach the mouth.
        const FingerPoints points = finger_points(upright_hand(c.knuckles, 18, 30));
        for (const Face& face : {kFace, kFaceWithLips}) {
            const Observation frame{0, {points.last_bones}, {points.lower_bones}, face, true};
            EXPECT_EQ(rule.at_mouth(frame, face), c.at_mouth) << c.what << (face.lips.empty() ? "" : ", lips known");
        }
    }
}

TEST(BiteRule, WithTheLipsKnownAFingerCountsOnThemOrJustOffTheirEdge) {
    // kFaceWithLips: lips 32 px wide from (144, 150) to (176, 150), 15 px high from 143 to 158;
    // the margin is 0.05 of the face's 100 px, 5 px.
    const BiteRule rule;
    const struct {
        const char* what;
        Point at;
        bool lower_bone;
        bool at_mouth;
    } cases[] = {
        {"a nail between the lips", {160, 150}, false, true},
        {"a fingertip on the lower lip's edge", {160, 161}, false, true},
        {"fingertips on the chin under the lower lip", {160, 164}, false, false},
        {"a fingertip at the mouth's corner", {179, 150}, false, true},
        {"a fingertip on the cheek beside the corner", {184, 150}, false, false},
        {"a fingertip on the upper lip's edge", {160, 140}, false, true},
        {"a fingertip under the nose", {160, 136}, false, false},
        {"a finger's lower bone across the lips", {150, 152}, true, true},
        {"a finger's lower bone just off them", {160, 160}, true, false},
    };
    for (const auto& c : cases) {
        Observation frame{0, {}, {}, kFaceWithLips, true};
        (c.lower_bone ? frame.lower_bones : frame.hands).push_back({c.at});
        EXPECT_EQ(rule.at_mouth(frame, kFaceWithLips), c.at_mouth) << c.what;
    }
    // After a bite, fingertips that wobble across the zone's edge are the same bite; the hand has
    // to go a good way off the lips (0.15 face heights) before another can count.
    const auto wobble = [&](double off_y) {
        // On the lips for a second (a bite), off them for two looks, then back for five seconds.
        BiteRule r;
        std::vector<double> seen;
        for (int i = 0; i <= 28; ++i) {
            const double ms = 250.0 * i;
            const Point at{160, i == 5 || i == 6 ? off_y : 152.0};
            if (r.observe(Observation{ms, {{at}}, {}, kFaceWithLips, i % 8 == 0})) seen.push_back(ms);
        }
        return seen;
    };
    EXPECT_EQ(wobble(164), (std::vector<double>{500}));        // 6 px below the lips
    EXPECT_EQ(wobble(172), (std::vector<double>{500}));        // 14 px below: still close
    EXPECT_EQ(wobble(200), (std::vector<double>{500, 5500}));  // 42 px below: gone, so the return counts

    // The distance to the lips' edge, signed: negative inside.
    EXPECT_NEAR(BiteRule::distance_to_lips({160, 158 + 5}, kFaceWithLips.lips), 5, 1e-6);
    EXPECT_NEAR(BiteRule::distance_to_lips({160, 150.5}, kFaceWithLips.lips), -7.5, 0.1);
}

TEST(BiteRule, ReadsLandmarkFileLines) {
    const auto parsed = observation_from_json(
        nlohmann::json::parse(R"({"type":"frame","hands":[[[1,2],[3,4.5]]],"face":{"mouth":[10,20],"width":30,)"
                              R"("height":40},"faceFresh":true,"ms":12})"),
        99);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->ms, 99);
    ASSERT_EQ(parsed->hands.size(), 1u);
    EXPECT_EQ(parsed->hands[0], (std::vector<Point>{{1, 2}, {3, 4.5}}));
    ASSERT_TRUE(parsed->face);
    EXPECT_EQ(parsed->face->mouth, (Point{10, 20}));
    EXPECT_EQ(parsed->face->width, 30);
    EXPECT_TRUE(parsed->face_fresh);

    const auto empty = observation_from_json(nlohmann::json::parse(R"({"hands":[],"face":null})"), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hands.empty());
    EXPECT_FALSE(empty->face);
    EXPECT_FALSE(empty->face_fresh);

    const auto lips = observation_from_json(
        nlohmann::json::parse(R"({"face":{"mouth":[10,20],"width":30,"height":40,"lips":[[1,2],[3,4],[5,2]]}})"), 0);
    ASSERT_TRUE(lips && lips->face);
    EXPECT_EQ(lips->face->lips, (std::vector<Point>{{1, 2}, {3, 4}, {5, 2}}));

    for (const char* bad : {R"([])", R"({"hands":{}})", R"({"hands":[[[1]]]})", R"({"hands":[[["a",2]]]})",
                            R"({"face":{"mouth":[1,2],"width":3}})", R"({"face":7})",
                            R"({"face":{"mouth":[1,2],"width":3,"height":4,"lips":[[1,2],[3,4]]}})",
                            R"({"face":{"mouth":[1,2],"width":3,"height":4,"lips":[[1,2],[3,4],[5]]}})"}) {
        EXPECT_FALSE(observation_from_json(nlohmann::json::parse(bad), 0)) << bad;
    }
}

}  // namespace
}  // namespace quelt::detector_program
