#include "real/landmark_fixture.h"

#include <gtest/gtest.h>

namespace detector {
namespace {

TEST(LandmarkFixture, ReplaysOneLinePerFrameThenNothing) {
    auto fixture = LandmarkFixture::parse(
        "{\"hands\": [[[1, 2], [3, 4]]], \"face\": {\"mouth\": [5, 6], \"width\": 7, \"height\": 8}, "
        "\"faceFresh\": true}\n"
        "\n  \r\n"
        "{\"hands\": []}\n"
        "{\"hands\": \"none\"}");
    ASSERT_TRUE(fixture);

    const auto first = fixture->next(100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ms, 100);
    ASSERT_EQ(first->hands.size(), 1u);
    EXPECT_EQ(first->hands[0], (std::vector<Point>{{1, 2}, {3, 4}}));
    ASSERT_TRUE(first->face);
    EXPECT_EQ(first->face->width, 7);
    EXPECT_TRUE(first->face_fresh);

    // Blank lines are no frames.
    const auto second = fixture->next(350);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->hands.empty());
    EXPECT_FALSE(second->face);

    // A line of another shape is its frame's alone.
    EXPECT_FALSE(fixture->next(600));
    for (const double ms : {850.0, 1100.0}) {
        const auto after = fixture->next(ms);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->ms, ms);
        EXPECT_TRUE(after->hands.empty());
        EXPECT_FALSE(after->face);
        EXPECT_FALSE(after->face_fresh);
    }
}

TEST(LandmarkFixture, RefusesAFileThatIsNotJsonLines) {
    EXPECT_FALSE(LandmarkFixture::parse("{\"hands\": []}\n{\"hands\": [\n"));
    EXPECT_FALSE(LandmarkFixture::read("/nonexistent/landmarks.jsonl"));
    EXPECT_TRUE(LandmarkFixture::parse(""));
}

}  // namespace
}  // namespace detector
