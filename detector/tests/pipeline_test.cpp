// The face step on a real portrait: near the camera the short-range detector finds it; shrunk
// into a large frame, as a person further back or a tall picture letterboxed into the model's
// square gives it, the full-range detector finds the same face; the face landmarks find its lips.
// And the hand step on a real hand: followed from frame to frame, and found again in the same
// frame when it leaves the crop it was followed in.
#include "vision/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelt::testing {
namespace {

const std::filesystem::path kModels = QUELT_MODELS_DIR;
const std::filesystem::path kData = QUELT_TEST_DATA_DIR;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    vision::Image image() const { return {rgb.data(), width, height, width * 3}; }
};

// A binary PPM (P6, maxval 255) as written by ImageMagick: no comments.
Picture read_ppm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0) return {};
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return in ? p : Picture{};
}

// `picture` shrunk by an integer factor (box filter) and placed at (x, y) on a grey frame.
Picture on_frame(const Picture& picture, int factor, int frame_width, int frame_height, int x, int y) {
    Picture out{frame_width, frame_height, std::vector<std::uint8_t>(std::size_t(frame_width) * frame_height * 3, 128)};
    for (int oy = 0; oy < picture.height / factor; ++oy) {
        for (int ox = 0; ox < picture.width / factor; ++ox) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += picture.rgb[(std::size_t(oy * factor + dy) * picture.width + ox * factor + dx) * 3 + c];
                    }
                }
                out.rgb[(std::size_t(y + oy) * frame_width + x + ox) * 3 + c] =
                    static_cast<std::uint8_t>(sum / (factor * factor));
            }
        }
    }
    return out;
}

TEST(Pipeline, FindsAFaceNearTheCameraAndFurtherBack) {
    const Picture portrait = read_ppm(kData / "portrait.ppm");
    ASSERT_EQ(portrait.width, 160);
    auto loaded = vision::Pipeline::load(kModels);
    ASSERT_TRUE(loaded) << loaded.error();
    vision::Pipeline& pipeline = **loaded;
    const auto face_in = [&](const Picture& picture, double firm_score = 0.7, bool far_allowed = true) {
        auto found = pipeline.find_face(picture.image(), firm_score, far_allowed);
        EXPECT_TRUE(found) << found.error();
        return found.value_or(std::nullopt);
    };

    // Near: the face fills about 40 % of a 320 x 240 frame's width.
    const Picture near = on_frame(portrait, 1, 320, 240, 80, 32);
    const auto close = face_in(near);
    ASSERT_TRUE(close.has_value());
    EXPECT_FALSE(pipeline.far_face_ran());
    EXPECT_GT(close->score, 0.8);

    // Further back: the same picture at half its size, in a 640 x 480 frame (the face
    // is about 10 % of the frame's width).
    const int factor = 2, x = 400, y = 120;
    const Picture far = on_frame(portrait, factor, 640, 480, x, y);
    const auto distant = face_in(far);
    ASSERT_TRUE(distant.has_value());
    EXPECT_TRUE(pipeline.far_face_ran());
    EXPECT_GT(distant->score, 0.6);
    // The box about half the near one's size, in the same place; the mouth where the near
    // picture has it, scaled down, within a fifth of the face's size (the small face's key points
    // are coarser).
    EXPECT_NEAR(distant->width, close->width / factor, 0.25 * close->width / factor);
    EXPECT_NEAR(distant->xmin, x + (close->xmin - 80) / factor, 0.1 * distant->width);
    EXPECT_NEAR(distant->ymin, y + (close->ymin - 32) / factor, 0.1 * distant->width);
    const vision::Point2 expected{x + (close->mouth().x - 80) / factor, y + (close->mouth().y - 32) / factor};
    EXPECT_NEAR(distant->mouth().x, expected.x, 0.2 * distant->width);
    EXPECT_NEAR(distant->mouth().y, expected.y, 0.2 * distant->height);

    // Without the full-range detector the small face is not found.
    EXPECT_FALSE(face_in(far, 0.7, false).has_value());
    EXPECT_FALSE(pipeline.far_face_ran());

    // Nothing but grey: neither detector finds a face, and both were asked.
    Picture grey{320, 240, std::vector<std::uint8_t>(320 * 240 * 3, 128)};
    EXPECT_FALSE(face_in(grey).has_value());
    EXPECT_TRUE(pipeline.far_face_ran());
}

TEST(Pipeline, FindsTheLipsOfAFaceAndNoFaceWhereThereIsNone) {
    const Picture portrait = read_ppm(kData / "portrait.ppm");
    auto loaded = vision::Pipeline::load(kModels);
    ASSERT_TRUE(loaded) << loaded.error();
    vision::Pipeline& pipeline = **loaded;
    const auto lips_in =
        [&](const Picture& picture) -> std::optional<std::pair<vision::FaceFound, vision::LipsOutline>> {
        const auto face = pipeline.find_face(picture.image());
        EXPECT_TRUE(face && *face);
        if (!face || !*face) return std::nullopt;
        const auto landmarks = pipeline.find_face_landmarks(picture.image(), **face);
        EXPECT_TRUE(landmarks) << landmarks.error();
        if (!landmarks || !*landmarks) return std::nullopt;
        // The same crop of a blank picture holds no face.
        Picture grey{picture.width, picture.height,
                     std::vector<std::uint8_t>(std::size_t(picture.width) * picture.height * 3, 128)};
        const auto none = pipeline.find_face_landmarks(grey.image(), **face);
        EXPECT_TRUE(none && !none->has_value());
        return std::make_pair(**face, vision::lips_outline(**landmarks));
    };

    // Near the camera: the lips about the face detector's mouth point, below its nose, about a
    // third of the face's width wide and level (the portrait's head is upright).
    const auto near = lips_in(on_frame(portrait, 1, 320, 240, 80, 32));
    ASSERT_TRUE(near);
    const auto& [face, lips] = *near;
    double cx = 0, cy = 0;
    for (const vision::Point2& p : lips) cx += p.x / lips.size(), cy += p.y / lips.size();
    EXPECT_NEAR(cx, face.mouth().x, 0.08 * face.width);
    EXPECT_NEAR(cy, face.mouth().y, 0.08 * face.height);
    EXPECT_GT(lips[15].y, face.keypoints[2].y) << "the upper lip below the nose";
    EXPECT_GT(lips[5].y, lips[15].y) << "the lower lip below the upper";
    const double width = lips[10].x - lips[0].x;
    EXPECT_GT(width, 0.25 * face.width);
    EXPECT_LT(width, 0.6 * face.width);
    EXPECT_NEAR(lips[10].y, lips[0].y, 0.05 * face.height);

    // Further back (the face a tenth of the frame's width, found by the full-range detector): the
    // same lips at half the size, within a tenth of the lips' width.
    const int factor = 2, x = 400, y = 120;
    const auto far = lips_in(on_frame(portrait, factor, 640, 480, x, y));
    ASSERT_TRUE(far);
    for (std::size_t i = 0; i < lips.size(); ++i) {
        EXPECT_NEAR(far->second[i].x, x + (lips[i].x - 80) / factor, 0.1 * width / factor) << i;
        EXPECT_NEAR(far->second[i].y, y + (lips[i].y - 32) / factor, 0.1 * width / factor) << i;
    }
}

// A hand that moved out of the crop it is followed in is found again by the palm detector in the
// same frame, not one frame later; one that stays in its crop is followed without it.
TEST(Pipeline, FindsAHandAgainInTheFrameItSlipsOutOfItsCrop) {
    const Picture hand = read_ppm(kData / "hand.ppm");
    ASSERT_EQ(hand.width, 160);
    auto loaded = vision::Pipeline::load(kModels);
    ASSERT_TRUE(loaded) << loaded.error();
    vision::Pipeline& pipeline = **loaded;
    const auto hands_in = [&](const Picture& picture) {
        auto found = pipeline.find_hands(picture.image(), false);
        EXPECT_TRUE(found) << found.error();
        return found.value_or(std::vector<vision::HandLandmarks>{});
    };
    const auto middle_tip_x = [](const std::vector<vision::HandLandmarks>& hands) {
        return hands.empty() ? -1.0 : hands[0][vision::kMiddleTip].x;
    };

    // On the left of a 320 x 240 frame: found by the palm detector, then followed.
    const Picture left = on_frame(hand, 1, 320, 240, 0, 60);
    const auto first = hands_in(left);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(pipeline.palm_ran());
    EXPECT_LT(middle_tip_x(first), 160);
    const auto followed = hands_in(left);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_FALSE(pipeline.palm_ran());

    // Moved to the right half in one frame, far outside its crop: found there in that frame.
    const Picture right = on_frame(hand, 1, 320, 240, 160, 60);
    const auto moved = hands_in(right);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(pipeline.palm_ran());
    EXPECT_GT(middle_tip_x(moved), 160);
    EXPECT_NEAR(middle_tip_x(moved), middle_tip_x(first) + 160, 10);

    // Gone from the picture: nothing, after the palm detector looked for it.
    Picture grey{320, 240, std::vector<std::uint8_t>(320 * 240 * 3, 128)};
    EXPECT_TRUE(hands_in(grey).empty());
    EXPECT_TRUE(pipeline.palm_ran());
}

}  // namespace
}  // namespace quelt::testing
